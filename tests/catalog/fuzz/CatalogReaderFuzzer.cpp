// libFuzzer target: any bytes as a manifest answer and as a version-row answer. The readers must
// never crash, hang or read out of bounds, whatever the service sends.
#include "platform/Json.h"
#include "catalog/OrvoCatalog.h"
#include "catalog/VersionRow.h"

#include <cstddef>
#include <cstdint>

namespace
{
    struct SilentLogger final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brisel::orvolite;

    static SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);

    const auto* text = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto answer = parseJsonAnswer (juce::String::fromUTF8 (text, (int) size));

    juce::Array<CatalogProduct> products;
    OrvoCatalog::parseProducts (answer, products);

    for (const auto& product : products)
        if (product.id.isEmpty())
            __builtin_trap(); // entries without an id are skipped

    VersionRow row;
    if (! readVersionRow (answer, "fuzz", row) && row.answered)
        __builtin_trap(); // a refused answer must leave the row as it was

    return 0;
}
