/*
 * Builds zip packages in memory for tests, from plain fields that a test can change one at a time.
 * DevicePackage computes a manifest from its files, hands the files and the manifest to RawZip,
 * and gets back the finished archive bytes. The manifest describes `files`, while the archive may
 * carry the bytes in `changed`, so the two can be made to disagree. treeOf gives a folder's
 * contents in a stable order for comparison.
 */
#pragma once

#include "base/FileDigest.h"

#include <juce_core/juce_core.h>
#include <map>
#include <string>
#include <vector>

namespace brisel::orvolite::testing
{

/** Writes stored (uncompressed) zip archives byte by byte, so a test can give an entry any name,
    a link attribute or a claimed size that its bytes do not have. */
struct RawZip
{
    struct Entry
    {
        juce::String name;
        std::string bytes;
        bool link = false;
        juce::int64 claimedSize = -1;   // -1: the real size
    };

    std::vector<Entry> entries;

    RawZip& add (const juce::String& name, std::string bytes) { entries.push_back ({ name, std::move (bytes) }); return *this; }

    juce::MemoryBlock build() const
    {
        // The central directory comes after the entries but is collected in the same pass, in its
        // own stream, because its records repeat the sizes and need the offsets.
        juce::MemoryOutputStream out, central;
        const auto le16 = [] (juce::OutputStream& s, int v) { s.writeShort ((short) v); };
        // The cast through uint32 keeps the bit pattern of values above the int range, such as
        // 0xA1FF0000 for a link.
        const auto le32 = [] (juce::OutputStream& s, juce::int64 v) { s.writeInt ((int) (juce::uint32) v); };

        for (const auto& e : entries)
        {
            // Taken before the local header is written, since the central record must point at
            // that header.
            const auto offset = (juce::int64) out.getPosition();
            const auto name = e.name.toStdString();
            const auto size = (juce::int64) e.bytes.size();
            const auto claimed = e.claimedSize < 0 ? size : e.claimedSize;

            // The compressed size is the real byte count, so a reader still finds the next entry;
            // only the uncompressed size carries the claim.
            le32 (out, 0x04034b50); le16 (out, 20); le16 (out, 0); le16 (out, 0); le16 (out, 0); le16 (out, 0x21);
            le32 (out, 0); le32 (out, size); le32 (out, claimed); le16 (out, (int) name.size()); le16 (out, 0);
            out.write (name.data(), name.size());
            out.write (e.bytes.data(), e.bytes.size());

            le32 (central, 0x02014b50); le16 (central, 0x031e); le16 (central, 20); le16 (central, 0); le16 (central, 0);
            le16 (central, 0); le16 (central, 0x21); le32 (central, 0); le32 (central, size); le32 (central, claimed);
            le16 (central, (int) name.size()); le16 (central, 0); le16 (central, 0); le16 (central, 0); le16 (central, 0);
            // The upper 16 bits hold the Unix file mode, which marks the entry as a symbolic link
            // or a regular file.
            le32 (central, e.link ? ((juce::int64) 0xA1FF << 16) : ((juce::int64) 0x81A4 << 16)); le32 (central, offset);
            central.write (name.data(), name.size());
        }

        const auto centralOffset = (juce::int64) out.getPosition();
        out.write (central.getData(), central.getDataSize());
        le32 (out, 0x06054b50); le16 (out, 0); le16 (out, 0); le16 (out, (int) entries.size()); le16 (out, (int) entries.size());
        le32 (out, (juce::int64) central.getDataSize()); le32 (out, centralOffset); le16 (out, 0);
        return out.getMemoryBlock();
    }
};

// Goes through a temporary file because the digest function takes a file; the file is deleted when
// `temp` goes out of scope.
inline juce::String sha256OfBytes (const std::string& bytes)
{
    juce::TemporaryFile temp;
    temp.getFile().replaceWithData (bytes.data(), bytes.size());
    return sha256OfFile (temp.getFile());
}

/** The files of a good package, and the archive made from them with a matching manifest. */
struct DevicePackage
{
    // Changing this alters the manifest only; the text of package-info.json below keeps its own
    // 1.4.0.
    juce::String version = "1.4.0";
    std::map<juce::String, std::string> files {
        { "package-info.json", R"({"name": "Brisel Quinor", "version": "1.4.0"})" },
        { "patchers/Quinor.amxd", "device patch 1.4.0" },
        { "externals/bsorvik.mxe64", "MZ engine bytes" },
        { "help/readme.txt", "hello" },
    };
    std::vector<juce::String> unlisted;         // files in the archive that the manifest leaves out
    std::map<juce::String, std::string> changed; // bytes in the archive that differ from the manifest's
    juce::String manifestVersion;                // empty: the version
    juce::String packageField = "Brisel Quinor";

    // Sizes and hashes are taken from `files`, never from `changed`, which is how a test gets a
    // hash mismatch.
    std::string manifestText() const
    {
        auto* listed = new juce::DynamicObject();

        for (const auto& [path, bytes] : files)
        {
            if (std::find (unlisted.begin(), unlisted.end(), path) != unlisted.end())
                continue;

            auto* member = new juce::DynamicObject();
            member->setProperty ("bytes", (juce::int64) bytes.size());
            member->setProperty ("sha256", sha256OfBytes (bytes));
            // The var takes shared ownership of the raw DynamicObject, so nothing here is deleted
            // by hand.
            listed->setProperty (path, juce::var (member));
        }

        auto* manifest = new juce::DynamicObject();
        manifest->setProperty ("package", packageField);
        manifest->setProperty ("version", manifestVersion.isNotEmpty() ? manifestVersion : version);
        manifest->setProperty ("files", juce::var (listed));
        return juce::JSON::toString (juce::var (manifest)).toStdString();
    }

    // Unlisted files are still packed. An entry in `changed` has an effect only if its path is
    // also in `files`.
    juce::MemoryBlock archive() const
    {
        RawZip zip;

        for (const auto& [path, bytes] : files)
            zip.add ("Brisel Quinor/" + path, changed.count (path) > 0 ? changed.at (path) : bytes);

        zip.add ("Brisel Quinor/SORVIK.manifest.json", manifestText());
        return zip.build();
    }

    juce::File writeArchive (const juce::File& folder) const
    {
        const auto file = folder.getChildFile ("package.zip");
        file.replaceWithData (archive().getData(), archive().getSize());
        return file;
    }
};

/** Every file below the folder, as paths relative to it. */
inline juce::StringArray treeOf (const juce::File& folder)
{
    // Directories are listed too, and the case-sensitive sort removes the file system's own order.
    juce::StringArray paths;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        paths.add (f.getRelativePathFrom (folder));

    paths.sort (false);
    return paths;
}

} // namespace brisel::orvolite::testing
