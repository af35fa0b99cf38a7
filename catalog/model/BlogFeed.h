#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>
#include <vector>

namespace brisel::orvolite::blog
{

/** The maker's blog posts for the store shelf. Nothing is fetched yet: posts stay empty. */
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
    };

    Feed();
    ~Feed() override;

    /** Background thread; posts its outcome to the message thread. */
    void fetch();

    std::vector<Post> posts;

private:
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Feed)
};

} // namespace brisel::orvolite::blog
