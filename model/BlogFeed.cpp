/*
 * Downloads the blog posts as JSON on a background thread, filters them and hands them to
 * listeners on the message thread. fetch and startFetch both lead to fetchFor, which sends the
 * request and posts status and body to applyResult, the one place that writes posts. The
 * background part never touches the feed object. It carries a shared flag that the posted message
 * checks first, so an answer that arrives after the feed's destruction is dropped.
 */
#include "model/BlogFeed.h"

#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "platform/Json.h"
#include "platform/http/HttpClient.h"

#include <thread>

namespace brisel::orvolite::blog
{

namespace
{
    constexpr int connectTimeoutMs = 8000;
    constexpr int drawnPerLaunch = 2;   // the content builder shows two posts per launch

    juce::String trimmedText (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString().trim();
    }

    juce::String camelOrSnake (const juce::var& object, const char* camel, const char* snake)
    {
        const auto value = trimmedText (object, camel);
        return value.isNotEmpty() ? value : trimmedText (object, snake);
    }

    // A missing value gives 0. Text is read up to its first non-digit, so "5 min" gives 5, and a
    // fraction such as 4.8 is cut to 4.
    int readingMinutesOf (const juce::var& object)
    {
        auto value = object.getProperty ("readingMinutes", {});

        if (value.isVoid())
            value = object.getProperty ("reading_minutes", {});

        if (value.isString())
            return value.toString().trim().getIntValue();

        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (int) value;

        return 0;
    }
}

// Works by position: "2025-03-07T09:00:00Z" is cut to "2025-03-07", whose parts read as 2025, 3
// and 7 and give "7 MAR 2025".
juce::String Feed::Post::dateText() const
{
    static const char* const months[] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    const auto head = publishedAt.substring (0, 10);

    if (head.length() != 10)
        return {};

    const auto year = head.substring (0, 4).getIntValue();
    const auto month = head.substring (5, 7).getIntValue();
    const auto day = head.substring (8, 10).getIntValue();

    // The month has to be within 1 to 12 before it indexes the table below.
    if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31)
        return {};

    return juce::String (day) + " " + months[month - 1] + " " + juce::String (year);
}

Feed::Feed() : alive (std::make_shared<std::atomic<bool>> (true)) {}

Feed::~Feed()
{
    // Destroy the feed on the message thread: the posted answer checks this flag and uses the feed
    // there, so neither can interleave with the destructor.
    alive->store (false);
}

void Feed::fetch()
{
    fetchFor (this, alive);
}

void Feed::startFetch()
{
    // The thread holds its own reference to the flag, which therefore stays readable after the
    // feed has gone.
    std::thread ([feed = this, flag = alive] { fetchFor (feed, flag); }).detach();
}

void Feed::fetchFor (Feed* feed, std::shared_ptr<std::atomic<bool>> flag)
{
    const auto address = config::resolveSetting ("BLOG_FEED_URL", config::defaultBlogFeedUrl()).value;

    const auto response = platform::http::send (platform::http::Request()
                                                    .withUrl (address)
                                                    .withHeader ("Accept", "application/json")
                                                    .withConnectTimeoutMs (connectTimeoutMs));

    juce::MessageManager::callAsync ([feed, flag, status = response.status, body = response.bodyText()]
    {
        if (flag->load())
            feed->applyResult (status, body);
    });
}

void Feed::applyResult (int status, const juce::String& body)
{
    // A failed request keeps the earlier posts and sends no change message.
    if (status < 200 || status > 299)
    {
        logRedacted ("[Blog] feed -> " + juce::String (status) + " (the shelf stays hidden)");
        return;
    }

    // An unreadable 2xx body parses to an empty list, which also replaces the posts and is
    // announced.
    posts = parse (body);
    logRedacted ("[Blog] feed -> 200, " + juce::String ((int) posts.size()) + " post(s) kept, "
                 + juce::String (drawnPerLaunch) + " drawn per launch");
    sendChangeMessage();
}

std::vector<Feed::Post> Feed::parse (const juce::String& body)
{
    std::vector<Post> kept;
    const auto document = parseJsonAnswer (body);

    if (document.getDynamicObject() == nullptr)   // also refuses arrays, which the framework counts as objects
    {
        logRedacted ("[Blog] the feed could not be read");
        return kept;
    }

    const auto list = document.getProperty ("posts", {});

    if (! list.isArray())
    {
        logRedacted ("[Blog] the feed carries no posts array");
        return kept;
    }

    for (const auto& element : *list.getArray())
    {
        if (! element.isObject())
            continue;

        Post post;
        post.title = trimmedText (element, "title");
        post.url = trimmedText (element, "url");
        post.coverURL = camelOrSnake (element, "coverURL", "cover_url");
        post.publishedAt = camelOrSnake (element, "publishedAt", "published_at");
        post.readingMinutes = readingMinutesOf (element);

        // Title and link are required; cover, date and reading time may be missing.
        if (post.title.isNotEmpty() && post.url.startsWith ("http"))
            kept.push_back (std::move (post));
    }

    return kept;
}

} // namespace brisel::orvolite::blog
