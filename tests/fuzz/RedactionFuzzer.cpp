// Any text through the log's redaction. Besides not crashing: redacting is idempotent, a redacted
// text holds no line break, and the masked form of an e-mail keeps nothing before the "@" but one
// character.
#include "tests/fuzz/FuzzSupport.h"

#include "base/LogRedaction.h"

using namespace brisel::orvolite;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);
    const auto text = fuzz::textOf (data, size);

    const auto once = redactForLog (text);
    ORVO_FUZZ_CHECK (redactForLog (once) == once);

    const auto escaped = escapeControlCharacters (text);
    ORVO_FUZZ_CHECK (! escaped.containsAnyOf ("\r\n"));
    ORVO_FUZZ_CHECK (escapeControlCharacters (escaped) == escaped);

    const auto masked = maskEmail (text);
    ORVO_FUZZ_CHECK (masked == "***" || masked.substring (1).startsWith ("***"));

    // A secret placed in the text never survives, whatever surrounds it.
    const auto planted = text + " Bearer fuzzsecretvalue42 " + text;
    ORVO_FUZZ_CHECK (! redactForLog (planted).contains ("fuzzsecretvalue42"));

    return 0;
}
