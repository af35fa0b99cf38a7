/*
 * Serves the demo sound banks, the de-reverb model and the device package from bytes it generates
 * itself. The constructor zips the package in memory around the engine file and keeps its digest;
 * install then registers the two endpoints and hosts the banks and, if there is one, the package.
 * A bank's bytes follow from its file name and size alone, so the manifest can compute its digests
 * per request and still match what install hosted. The endpoints read members without a lock,
 * which holds as long as nothing changes them after install.
 */
#include "devservice/api/DemoContent.h"

#include "platform/Crypto.h"
#include "platform/Json.h"

#ifndef ORVO_DEMO_INSTALLERS_DIR
 #define ORVO_DEMO_INSTALLERS_DIR ""
#endif

namespace brisel::orvolite::devservice
{

namespace
{
    struct DemoBank
    {
        const char* bankId;
        const char* file;
        // In bytes: the length that install hosts and the size_bytes that the manifest reports.
        int size;
    };

    // The last bank has no id, so its title comes from its file name.
    const DemoBank demoBanks[] = {
        { "glima_air_pads",      "glima_air_pads.bank",      384 * 1024 },
        { "glima_frozen_choirs", "glima_frozen_choirs.bank", 640 * 1024 },
        { "",                    "shimmer_keys.bank",        256 * 1024 },
    };

    const juce::String packageFolderName { "Brisel Quinor" };
    // The version in this name is a literal, so a change of packageVersion has to be repeated
    // here.
    const juce::String packageFileName { "Brisel-Quinor-1.4.0.zip" };

    juce::var object() { return juce::var (new juce::DynamicObject()); }

    // The status and the valid flag are independent: a product that is not owned is a 200 with
    // valid false, a missing sign-in a 401.
    Reply answer (int status, bool valid, const juce::String& reason)
    {
        auto body = object();
        body.getDynamicObject()->setProperty ("valid", valid);

        if (reason.isNotEmpty())
            body.getDynamicObject()->setProperty ("reason", reason);

        return Reply::json (body, status);
    }

    juce::String sha256Hex (const void* data, size_t size)
    {
        platform::Sha256 hash;
        hash.update (data, size);
        return hash.finishHex();
    }

    /** xorshift64*: the same bytes on every machine and run, so the published digests hold. */
    struct Bytes
    {
        // A state of zero would produce zeros for ever, so the lowest bit is forced on. Seeds that
        // differ in that bit alone, such as 6 and 7, give the same stream.
        explicit Bytes (juce::uint64 seed) : state (seed | 1) {}

        void fill (char* out, size_t size)
        {
            // A round yields eight bytes and drops those past the end: a size of 12 takes two
            // rounds and half of the second word. Filling in pieces therefore matches one long
            // fill only if the pieces before the last are multiples of 8.
            for (size_t i = 0; i < size; i += 8)
            {
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                const auto word = state * 2685821657736338717ull;

                // Taking the low byte first fixes the byte order whatever the machine's own is.
                for (size_t b = 0; b < 8 && i + b < size; ++b)
                    out[i + b] = (char) (word >> (8 * b));
            }
        }

        juce::uint64 state;
    };

    juce::uint64 seedOf (const juce::String& text)
    {
        juce::uint64 h = 1469598103934665603ull;   // FNV-1a

        // The unsigned cast keeps bytes above 127 from being sign-extended into the upper bits of
        // the hash.
        for (auto c : text.toStdString())
            h = (h ^ (juce::uint8) c) * 1099511628211ull;

        return h;
    }

    juce::String bearerOf (const LoggedRequest& request)
    {
        // The scheme is matched in this exact case; a header without it gives an empty token.
        const auto header = request.header ("Authorization").trim();
        return header.startsWith ("Bearer ") ? header.substring (7).trim() : juce::String();
    }

    /** The device package: the files the installer checks and the manifest that lists them. */
    juce::MemoryBlock buildPackage (const juce::File& engine)
    {
        juce::MemoryBlock engineBytes;

        // An empty block stands for "no package": install then hosts none and sorvikEngine answers
        // 503.
        if (! engine.loadFileAsData (engineBytes) || engineBytes.isEmpty())
            return {};

        const juce::String version (DemoContent::packageVersion);
        std::vector<std::pair<juce::String, juce::MemoryBlock>> files;
        const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
        files.emplace_back ("package-info.json", text ("{\"name\": \"Brisel Quinor\", \"version\": \"" + version + "\"}"));
        files.emplace_back ("patchers/Quinor.amxd", text ("Quinor demo device " + version + "\n"));
        files.emplace_back ("externals/bsorvik.mxe64", engineBytes);
        files.emplace_back ("help/readme.txt", text ("The demo build of the Quinor device. It makes no sound.\n"));

        auto listed = new juce::DynamicObject();

        // Runs before the manifest joins the list, since the manifest cannot hold its own digest.
        for (const auto& [path, bytes] : files)
        {
            auto member = new juce::DynamicObject();
            member->setProperty ("bytes", (juce::int64) bytes.getSize());
            member->setProperty ("sha256", sha256Hex (bytes.getData(), bytes.getSize()));
            listed->setProperty (path, juce::var (member));
        }

        auto manifest = new juce::DynamicObject();
        manifest->setProperty ("package", packageFolderName);
        manifest->setProperty ("version", version);
        manifest->setProperty ("files", juce::var (listed));
        files.emplace_back ("SORVIK.manifest.json", text (juce::JSON::toString (juce::var (manifest))));

        juce::ZipFile::Builder builder;

        // The builder owns the streams and reads them in writeToStream, so each stream keeps its
        // own copy of the bytes. Level 0 stores without compression, and the fixed time (month 0
        // is January) keeps the time of building out of the archive.
        for (const auto& [path, bytes] : files)
            builder.addEntry (new juce::MemoryInputStream (bytes, true), 0, packageFolderName + "/" + path, juce::Time (2026, 0, 1, 0, 0));

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }
} // namespace

juce::File demoInstallersFolder()
{
    return juce::File (juce::String (ORVO_DEMO_INSTALLERS_DIR));
}

// The engine file is read once, here; one that appears later is not picked up by this object.
DemoContent::DemoContent (Accounts accountsToUse, juce::File installersFolder)
    : accounts (std::move (accountsToUse)), installers (std::move (installersFolder))
{
    package = buildPackage (installers.getChildFile ("bsorvik.mxe64"));

    if (! package.isEmpty())
        packageSha256 = sha256Hex (package.getData(), package.getSize());
}

std::string DemoContent::bankBytes (const juce::String& file, int size)
{
    // The size must not be negative, as the cast would turn it into a huge length.
    std::string bytes ((size_t) size, '\0');
    Bytes (seedOf (file)).fill (bytes.data(), bytes.size());
    return bytes;
}

bool DemoContent::writeModelFile (const juce::File& target)
{
    // The block divides modelBytes evenly, so 106 full writes end at exactly the size hostModel
    // looks for. It is also a multiple of 8, so the separate fills join into one unbroken stream.
    static constexpr size_t block = 1 << 20;
    Bytes bytes (seedOf ("deecho_dereverb.onnx"));
    juce::HeapBlock<char> buffer (block);
    // An output stream on an existing file starts at its end, so a leftover would be appended to.
    target.deleteFile();
    juce::FileOutputStream out (target);

    if (! out.openedOk())
        return false;

    for (juce::int64 done = 0; done < modelBytes; done += (juce::int64) block)
    {
        bytes.fill (buffer.get(), block);

        if (! out.write (buffer.get(), block))
            return false;
    }

    // Buffered data may fail to reach the disk only now, so the status is read after the flush.
    out.flush();
    return out.getStatus().wasOk();
}

juce::Result DemoContent::hostModel (DevService& service, const juce::File& cacheFolder)
{
    const auto file = cacheFolder.getChildFile ("deecho_dereverb.onnx");

    // A missing file has size 0 and a broken-off one falls short of 111149056 bytes, so both are
    // written again. The contents are not compared: after a change to the generator, the cached
    // file has to be deleted by hand.
    if (file.getSize() != modelBytes)
    {
        if (! cacheFolder.createDirectory() || ! writeModelFile (file))
            return juce::Result::fail ("the de-reverb model could not be written to " + file.getFullPathName());
    }

    service.hostFile (modelPath, file);
    return juce::Result::ok();
}

void DemoContent::install (DevService& service, const std::shared_ptr<DemoContent>& content)
{
    // Set before the routes exist, because both handlers build their addresses from it. It is a
    // plain pointer, so the service has to outlive the handlers' calls.
    content->server = &service;
    service.handle ("POST", "/api/getBankManifest", [content] (const LoggedRequest& r) { return content->bankManifest (r); });
    service.handle ("GET", "/api/downloadSorvikEngine", [content] (const LoggedRequest& r) { return content->sorvikEngine (r); });

    for (const auto& bank : demoBanks)
        service.hostBytes ("/files/banks/" + juce::String (bank.file), bankBytes (bank.file, bank.size));

    if (! content->package.isEmpty())
        service.hostBytes ("/files/sorvik/" + packageFileName,
                           std::string (static_cast<const char*> (content->package.getData()), content->package.getSize()),
                           { FileFault::none, 0, "application/zip" });
}

juce::String DemoContent::emailOf (const LoggedRequest& request) const
{
    // An empty result means not signed in, also when no callback was set.
    return accounts.verifyToken ? accounts.verifyToken (bearerOf (request)).toLowerCase() : juce::String();
}

Reply DemoContent::bankManifest (const LoggedRequest& request) const
{
    const auto email = emailOf (request);

    if (email.isEmpty())
        return answer (401, false, "unauthorized");

    const auto body = parseJsonAnswer (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
    const auto product = body.getProperty ("product", {}).toString().trim().toLowerCase();
    const auto device = body.getProperty ("device_id", {}).toString().trim();

    // The device id only has to be present; it is neither stored nor sent back.
    if (device.isEmpty())
        return answer (400, false, "device_required");

    if (product != "glima")
        return answer (200, false, "no_content");

    // Without an owns callback nothing counts as owned.
    if (! accounts.owns || ! accounts.owns (email, product))
        return answer (200, false, "not_owned");

    juce::Array<juce::var> banks;

    for (const auto& bank : demoBanks)
    {
        // Generated anew for the digest on each request, 1280 KiB over the three banks.
        const auto bytes = bankBytes (bank.file, bank.size);
        auto entry = new juce::DynamicObject();
        entry->setProperty ("bank_id", juce::String (bank.bankId));
        entry->setProperty ("file", juce::String (bank.file));
        entry->setProperty ("url", server->baseUrl() + "/files/banks/" + bank.file);
        entry->setProperty ("size_bytes", bank.size);
        entry->setProperty ("sha256", sha256Hex (bytes.data(), bytes.size()));
        banks.add (juce::var (entry));
    }

    auto body200 = object();
    body200.getDynamicObject()->setProperty ("valid", true);
    body200.getDynamicObject()->setProperty ("banks", banks);
    return Reply::json (body200);
}

Reply DemoContent::sorvikEngine (const LoggedRequest& request) const
{
    if (emailOf (request).isEmpty())
        return answer (401, false, "unauthorized");

    if (request.query ("platform") != "win")
        return answer (400, false, "unknown_platform");

    // Checks the same condition as install, so the redirect below leads to a path that was hosted.
    if (package.isEmpty())
        return answer (503, false, "engine_unavailable");

    auto reply = Reply::redirect (server->baseUrl() + "/files/sorvik/" + packageFileName, 302);
    // Version and digest sit on the 302 itself, so a client has to read them before it follows the
    // redirect.
    reply.headers.emplace_back ("X-Brisel-Engine-Version", packageVersion);
    reply.headers.emplace_back ("X-Brisel-Engine-Sha256", packageSha256);
    return reply;
}

} // namespace brisel::orvolite::devservice
