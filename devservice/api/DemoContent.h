#pragma once

#include "devservice/DevService.h"

#include <functional>
#include <memory>
#include <mutex>

namespace brisel::orvolite::devservice
{

/** The folder of the demo installers built with the program: one signed Windows program per
    product ("<id>-setup.exe"), the Max for Live engine and "ca.crt", the test CA that signed them. */
juce::File demoInstallersFolder();

/** The stand-in's product content: the sound-bank manifest of the Glima product with its bank
    files, the de-reverb model file and the Max for Live device package behind its redirect.
    Handlers run on the server's threads; every member here is thread-safe. */
class DemoContent
{
public:
    /** What the content endpoints need of the accounts (called on the server's threads). */
    struct Accounts
    {
        std::function<juce::String (const juce::String& token)> verifyToken;
        std::function<bool (const juce::String& email, const juce::String& productId)> owns;
    };

    DemoContent (Accounts accounts, juce::File installersFolder);

    /** Registers "/api/getBankManifest", "/api/downloadSorvikEngine", the bank files and the device
        package. The handlers share ownership of content. */
    static void install (DevService& service, const std::shared_ptr<DemoContent>& content);

    /** Writes the de-reverb model file into the folder (once; an existing file of the right size is
        kept) and serves it at modelPath. The file is large (106 MiB), so only the demo does this. */
    juce::Result hostModel (DevService& service, const juce::File& cacheFolder);

    /** The bytes of one demo bank (deterministic). */
    static std::string bankBytes (const juce::String& file, int size);

    /** Writes the model file's deterministic bytes; false on a write error. */
    static bool writeModelFile (const juce::File& target);

    static constexpr juce::int64 modelBytes = (juce::int64) 106 * 1048576;
    static constexpr const char* modelPath = "/brisel-ostrel/deecho_dereverb.onnx";
    static constexpr const char* packageVersion = "1.4.0";

private:
    Reply bankManifest (const LoggedRequest&) const;
    Reply sorvikEngine (const LoggedRequest&) const;
    juce::String emailOf (const LoggedRequest&) const;

    Accounts accounts;
    juce::File installers;
    juce::MemoryBlock package;
    juce::String packageSha256;
    const DevService* server = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DemoContent)
};

} // namespace brisel::orvolite::devservice
