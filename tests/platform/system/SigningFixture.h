#pragma once

#include "tests/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstring>

namespace brisel::orvolite::testing
{

/** A test CA, two code-signing certificates issued by it (the maker's and another company's) and
    a small PE file, all made at test time with openssl and osslsigncode. */
struct SigningFixture
{
    SigningFixture()
    {
        ok = run ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path ("ca.key"), "-out", path ("ca.crt"),
                    "-days", "30", "-subj", "/CN=Orvo Test Root", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign" })
          && run ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path ("other-ca.key"), "-out", path ("other-ca.crt"),
                    "-days", "30", "-subj", "/CN=Unrelated Root" })
          && folder.getChildFile ("ext.cnf").replaceWithText ("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
          && makeSigner ("maker", "/CN=Dorvane/O=Dorvane")
          && makeSigner ("other", "/CN=Another Maker/O=Another Maker")
          && writePe (unsigned_());
    }

    ~SigningFixture() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File trustBundle() const { return file ("ca.crt"); }
    juce::File otherTrustBundle() const { return file ("other-ca.crt"); }
    juce::File unsigned_() const { return file ("plain.exe"); }

    /** Signs the plain PE with one of the certificates ("maker" or "other") into a new file. */
    juce::File signedBy (const juce::String& who, const juce::String& name) const
    {
        const auto out = file (name);
        out.deleteFile();
        run ({ "osslsigncode", "sign", "-certs", path (who + ".crt"), "-key", path (who + ".key"),
               "-in", unsigned_().getFullPathName(), "-out", out.getFullPathName() });
        return out;
    }

    /** A copy of a signed file with one byte of its code changed after signing. */
    juce::File tamperedCopyOf (const juce::File& signedFile, const juce::String& name) const
    {
        const auto out = file (name);

        if (signedFile.copyFileTo (out))
        {
            juce::FileOutputStream stream (out);

            if (stream.setPosition (0x201))
                stream.writeByte ((char) 0x90);
        }

        return out;
    }

    /** The certificate's SHA-1 fingerprint, 40 upper-case hex characters. */
    juce::String thumbprintOf (const juce::String& who) const
    {
        juce::ChildProcess child;
        child.start (juce::StringArray { "openssl", "x509", "-in", path (who + ".crt"), "-noout", "-fingerprint", "-sha1" });
        const auto text = child.readAllProcessOutput();
        return text.fromFirstOccurrenceOf ("=", false, false).removeCharacters (":").trim().toUpperCase();
    }

    /** A minimal PE32 image: DOS header, PE header, one .text section of 512 bytes. */
    static bool writePe (const juce::File& target)
    {
        juce::MemoryBlock image (0x400, true);
        auto* b = static_cast<juce::uint8*> (image.getData());
        auto put16 = [b] (int at, int v) { b[at] = (juce::uint8) v; b[at + 1] = (juce::uint8) (v >> 8); };
        auto put32 = [b] (int at, juce::uint32 v) { for (int i = 0; i < 4; ++i) b[at + i] = (juce::uint8) (v >> (8 * i)); };

        b[0] = 'M'; b[1] = 'Z';
        put32 (0x3c, 0x40);                     // e_lfanew
        b[0x40] = 'P'; b[0x41] = 'E';
        const int coff = 0x44;
        put16 (coff, 0x14c);                    // i386
        put16 (coff + 2, 1);                    // one section
        put16 (coff + 16, 0xE0);                // optional header size
        put16 (coff + 18, 0x0102);              // executable, 32-bit
        const int opt = coff + 20;
        put16 (opt, 0x10b);                     // PE32
        put32 (opt + 4, 0x200);                 // size of code
        put32 (opt + 16, 0x1000);               // entry point
        put32 (opt + 20, 0x1000);               // base of code
        put32 (opt + 24, 0x2000);               // base of data
        put32 (opt + 28, 0x400000);             // image base
        put32 (opt + 32, 0x1000);               // section alignment
        put32 (opt + 36, 0x200);                // file alignment
        put16 (opt + 40, 4);                    // OS version
        put16 (opt + 48, 4);                    // subsystem version
        put32 (opt + 56, 0x2000);               // size of image
        put32 (opt + 60, 0x200);                // size of headers
        put16 (opt + 68, 2);                    // GUI subsystem
        put32 (opt + 72, 0x100000);             // stack reserve
        put32 (opt + 76, 0x1000);               // stack commit
        put32 (opt + 80, 0x100000);             // heap reserve
        put32 (opt + 84, 0x1000);               // heap commit
        put32 (opt + 92, 16);                   // data directories
        const int section = opt + 0xE0;
        std::memcpy (b + section, ".text", 5);
        put32 (section + 8, 0x1000);            // virtual size
        put32 (section + 12, 0x1000);           // virtual address
        put32 (section + 16, 0x200);            // raw size
        put32 (section + 20, 0x200);            // raw offset
        put32 (section + 36, 0x60000020);       // code, execute, read
        b[0x200] = 0xC3;                        // ret
        return target.replaceWithData (image.getData(), image.getSize());
    }

    juce::File folder { makeUniqueTempFolder ("orvo-signing") };
    bool ok = false;

private:
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    bool makeSigner (const juce::String& who, const juce::String& subject) const
    {
        return run ({ "openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path (who + ".key"), "-out", path (who + ".csr"), "-subj", subject })
            && run ({ "openssl", "x509", "-req", "-in", path (who + ".csr"), "-CA", path ("ca.crt"), "-CAkey", path ("ca.key"),
                      "-CAcreateserial", "-out", path (who + ".crt"), "-days", "30", "-extfile", path ("ext.cnf") });
    }

    static bool run (const juce::StringArray& arguments)
    {
        juce::ChildProcess child;

        if (! child.start (arguments))
            return false;

        child.readAllProcessOutput();
        return child.getExitCode() == 0;
    }
};

} // namespace brisel::orvolite::testing
