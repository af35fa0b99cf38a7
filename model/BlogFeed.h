#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>
#include <vector>

namespace brisel::orvolite::blog
{

/** The maker's blog posts for the store shelf, fetched once per feed. Listeners get a change message
    on the message thread when a 2xx answer has replaced the posts. */
class Feed : public juce::ChangeBroadcaster
{
public:
    struct Post
    {
        juce::String title;
        juce::String url;
        juce::String coverURL;
        juce::String publishedAt;
        int readingMinutes = 0;

        /** "7 MAR 2025" from a publishedAt beginning "2025-03-07"; empty when it is not such a date. */
        juce::String dateText() const;
    };

    Feed();
    /** Stops a running fetch and waits for its thread: nothing of the feed outlives it. */
    ~Feed() override;

    /** Requests the feed on the calling (background) thread and posts the outcome to the message
        thread, where it is dropped when the feed has gone. Reads only the shared flags, first;
        the feed must exist when this is called. Destroying the feed cancels the request. */
    void fetch();

    /** Message thread: runs fetch on the feed's own worker thread. */
    void startFetch();

    /** The kept posts of a feed document, in order; logs why a document gives none. */
    static std::vector<Post> parse (const juce::String& body);

    /** Empty until a fetch succeeds; message thread. */
    std::vector<Post> posts;

private:
    static void fetchFor (Feed* feed, std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<std::atomic<bool>> stop);
    void applyResult (int status, const juce::String& body);

    class Worker;

    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<std::atomic<bool>> stopRequested;   // cancels the request of a running fetch
    std::vector<std::unique_ptr<Worker>> workers;       // the threads of started fetches; joined by the destructor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Feed)
};

} // namespace brisel::orvolite::blog
