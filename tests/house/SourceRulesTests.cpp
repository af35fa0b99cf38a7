/*
 * Scans the source tree as text and fails when the framework's JSON parser is called outside the
 * one place allowed to. isScanned picks the files, jsonParserCalls goes through them line by line
 * and collects violations, and describe turns those into the failure message. One test scans the
 * real tree; the other scans a folder of tiny samples, so that a scanner that stopped seeing calls
 * would not go unnoticed.
 */
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>

namespace
{

/** The rule: the framework's JSON parser is called in platform/Json.cpp only, behind the depth
    guard. Tests and benchmarks may call it on literal text they wrote themselves (the argument
    begins with a string literal); every other byte, in tests too, goes through parseJsonAnswer. */
struct Violation
{
    juce::String file;
    int line;
    juce::String text;
};

// The skipped names are prefixes of the path below root: "build" covers "build-debug/x.cpp" as
// well, but not "model/build/x.cpp".
bool isScanned (const juce::File& file, const juce::File& root)
{
    const auto relative = file.getRelativePathFrom (root);

    for (const auto* skipped : { "build", ".git", "assets/node_modules" })
        if (relative.startsWith (juce::String (skipped)))
            return false;

    return file.hasFileExtension ("cpp;h;hpp;cc");
}

std::vector<Violation> jsonParserCalls (const juce::File& root)
{
    static const std::regex call (R"(JSON\s*::\s*(parse|fromString)\s*\()");
    // The same call with a string literal straight after the parenthesis, be it plain, raw, u8 or
    // wide.
    static const std::regex literalCall (R"(JSON\s*::\s*(parse|fromString)\s*\(\s*(R"|"|u8"|L"))");
    std::vector<Violation> found;

    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (! isScanned (file, root))
            continue;

        const auto relative = file.getRelativePathFrom (root);

        // The guard itself has to call the parser, so its own file is exempt.
        if (relative == "platform/Json.cpp")
            continue;

        const bool mayUseLiterals = relative.startsWith ("tests/") || relative.startsWith ("bench/");
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());

        for (int i = 0; i < lines.size(); ++i)
        {
            const auto text = lines[i].trim();

            // Lines that open as a comment are passed over. A comment behind code on the same line
            // is still searched.
            if (text.startsWith ("//") || text.startsWith ("*") || text.startsWith ("/*"))
                continue;

            const auto line = text.toStdString();
            auto begin = std::sregex_iterator (line.begin(), line.end(), call);

            // Every match on the line is judged by itself, so a literal call does not hide a
            // second one: in a test, parsing "1" and then x on one line gives one violation.
            for (auto it = begin; it != std::sregex_iterator(); ++it)
            {
                const auto rest = line.substr ((size_t) it->position());
                // match_continuous ties the match to the start of rest, which is this very call.
                // Without it a literal call further along the line would excuse this one.
                const bool literal = std::regex_search (rest, literalCall, std::regex_constants::match_continuous);

                // The index starts at 0, and i + 1 gives the line number an editor shows.
                if (! (mayUseLiterals && literal))
                    found.push_back ({ relative, i + 1, text });
            }
        }
    }

    return found;
}

juce::String describe (const std::vector<Violation>& violations)
{
    juce::String text;

    for (const auto& v : violations)
        text << v.file << ":" << v.line << ": " << v.text << "\n";

    return text;
}

} // namespace

TEST (SourceRules, TheFrameworksJsonParserIsCalledOnlyBehindTheDepthGuard)
{
    const juce::File root (ORVO_SOURCE_ROOT);
    // With a wrong root the scan would find no files and so no violations, and the test would pass
    // without having looked at anything.
    ASSERT_TRUE (root.getChildFile ("platform/Json.cpp").existsAsFile());

    const auto violations = jsonParserCalls (root);
    EXPECT_TRUE (violations.empty()) << "call parseJsonAnswer (platform/Json.h) instead:\n" << describe (violations);
}

TEST (SourceRules, TheScanSeesWhatItMustRefuse)
{
    // The scanner itself, on a folder of its own: each shape it must catch or let through.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvo-scan", "");
    ASSERT_TRUE (root.createDirectory());

    // "@" stands for the parser's class name, so that this file does not itself call it.
    struct Case { const char* path; const char* text; bool refused; };
    const Case cases[] {
        { "model/A.cpp", "auto v = juce::@::parse (body);", true },
        { "model/B.cpp", "auto v = @::fromString (text);", true },
        { "model/C.cpp", "auto v = juce::@::parse (R\"({\"a\":1})\");", true },   // literals only in tests
        { "model/D.cpp", "// juce::@::parse (body) is not called here", false },
        { "tests/x/E.cpp", "auto v = juce::@::parse (R\"({\"a\":1})\");", false },
        { "tests/x/F.cpp", "auto v = juce::@::parse (\"[1]\");", false },
        { "tests/x/G.cpp", "auto v = juce::@::parse (response.bodyText());", true },
        { "bench/H.cpp", "auto v = juce::@::parse(text);", true },
        { "platform/Json.cpp", "return juce::@::parse (text);", false },
    };

    for (const auto& c : cases)
    {
        const auto file = root.getChildFile (c.path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // The real class name goes in only as the sample is written to disk.
        ASSERT_TRUE (file.replaceWithText (juce::String (c.text).replace ("@", "JSON") + "\n"));
    }

    const auto violations = jsonParserCalls (root);
    // Removed before the expectations, so a failure leaves no folder behind. The violations hold
    // copies of the paths and text and need no files.
    root.deleteRecursively();

    for (const auto& c : cases)
    {
        // Each sample has a path of its own, so the path alone tells whether it was refused.
        const bool refused = std::any_of (violations.begin(), violations.end(), [&] (const Violation& v) { return v.file == c.path; });
        EXPECT_EQ (c.refused, refused) << c.path << ": " << c.text;
    }
}
