#pragma once

#include <memory>

namespace brisel::orvolite
{

class Clipboard;
class OrvoModel;
namespace platform { class SignatureChecker; class UninstallRegistry; }
namespace samples { class SampleServices; }

/** The program's services, built in order by the constructor (the signature checker and the
    uninstall registry from the settings, the desktop's clipboard, the catalogue model) and torn down
    in the reverse order by the destructor, which restores what was in use before. The application
    owns one for the life of its window; screens get references. Message thread only. */
class OrvoServices
{
public:
    OrvoServices();
    ~OrvoServices();

    OrvoModel& getModel() noexcept { return *model; }
    samples::SampleServices& getSampleServices() noexcept { return *sampleServices; }

private:
    std::unique_ptr<platform::SignatureChecker> previousChecker;
    std::unique_ptr<platform::UninstallRegistry> previousRegistry;
    std::unique_ptr<Clipboard> previousClipboard;
    std::unique_ptr<OrvoModel> model;
    std::unique_ptr<samples::SampleServices> sampleServices;

    OrvoServices (const OrvoServices&) = delete;
    OrvoServices& operator= (const OrvoServices&) = delete;
};

} // namespace brisel::orvolite
