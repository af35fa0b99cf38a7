/*
 * Plays a short opening animation: the mark is outlined, filled and captioned, then either flies
 * to its target on the card or fades out. frameStateAt computes each picture from the elapsed
 * time, the mode and the skip time, so a late frame does not delay the rest. play notes the start
 * and attaches to the display's refresh; displayFrame reports progress through the sink, asks for
 * a repaint and calls finish at the end. skip only records its time, and the following frames
 * carry it out. finish logs frame statistics, hides the overlay and calls onFinished.
 */
#include "app/IntroOverlay.h"

#include "base/Animations.h"
#include "toolkit/BrandMark.h"
#include "toolkit/Fonts.h"

#include <vector>

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour layerColour (0xff17181b);
    const juce::Colour markColour (0xff81e3ff);
    const juce::Colour captionColour (0xff9da1a9);

    // Seconds since play. The steps join up: the outline ends at 0.15 + 1.6 = 1.75, where the fill
    // starts, and the fill ends at 2.4, where the caption starts. The reduced fill also ends at
    // 0.15 + 2.25 = 2.4.
    constexpr double drawStart = 0.15, drawSpan = 1.6;         // the outline
    constexpr double fillStart = 1.75, fillSpan = 0.65;        // the fill (full motion)
    constexpr double reducedFillSpan = 2.25;                   // the fill (reduced motion)
    constexpr double captionStart = 2.4, captionSpan = 0.45;
    constexpr double endingStart = 3.13;
    constexpr double landingSpan = 0.75, fadingSpan = 0.45;
    constexpr double skipSpan = 0.15;                          // a skip completes over this
    constexpr double earliestSkip = 0.2;                       // input before this is ignored
    constexpr float cardStartOffset = 18.0f;
    constexpr float homeSide = 96.0f;

    double clamp01 (double x) { return juce::jlimit (0.0, 1.0, x); }

    double readPrimaryDisplayRate()
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->verticalFrequencyHz.value_or (0.0);

        return 0.0;
    }
} // namespace

//==============================================================================
double OrvoIntroOverlay::ramp (double x, double k)
{
    // Speed rises over the first k, stays even, and falls over the last k; dividing by e = 1 - k
    // makes the distance come to 1. With k 0.3, x 0.3 gives 0.09 / 0.6 / 0.7 = 0.21 and x 0.5
    // gives 0.35 / 0.7 = 0.5.
    x = clamp01 (x);
    // k stays above 0 because it divides, and below 0.5 so that the two curved ends cannot
    // overlap.
    k = juce::jlimit (0.001, 0.499, k);
    const double e = 1.0 - k;

    if (x < k)
        return x * x / (2.0 * k) / e;

    if (x > e)
        return (e - (1.0 - x) * (1.0 - x) / (2.0 * k)) / e;

    return (x - k / 2.0) / e;
}

double OrvoIntroOverlay::smooth (double x)
{
    x = clamp01 (x);
    return x * x * (3.0 - 2.0 * x);
}

double OrvoIntroOverlay::outCubic (double x)
{
    x = clamp01 (x);
    return 1.0 - std::pow (1.0 - x, 3.0);
}

double OrvoIntroOverlay::inOutCubic (double x)
{
    x = clamp01 (x);
    return x < 0.5 ? 4.0 * x * x * x : 1.0 - std::pow (2.0 - 2.0 * x, 3.0) / 2.0;
}

OrvoIntroOverlay::FrameState OrvoIntroOverlay::frameStateAt (double t, bool landsOnCard, bool reduced, double skipAt)
{
    t = juce::jmax (0.0, t);
    const double f = clamp01 ((t - drawStart) / drawSpan);
    const double h = clamp01 ((t - fillStart) / fillSpan);
    const double m = clamp01 ((t - captionStart) / captionSpan);
    FrameState s;

    if (reduced)
    {
        s.outline = 1.0;
        s.fill = outCubic (clamp01 ((t - drawStart) / reducedFillSpan));
        s.outlineOpacity = 0.0;
    }
    else
    {
        s.outline = ramp (f, 0.15);
        s.fill = smooth (h);
        // Outline and fill cross over: as the fill rises to 1 the outline fades by the same
        // amount. Before the outline starts, its opacity is 0.
        s.outlineOpacity = f > 0.0 ? 1.0 - s.fill : 0.0;
    }

    double u = 0.0;

    if (skipAt >= 0.0)
    {
        // The flight stays where it was at the skip; reveal and the opacities run on over
        // skipSpan. Skipped halfway through the landing, u is 0.5, and half of skipSpan later
        // reveal is 0.5 + 0.5 * 0.5 = 0.75.
        u = landsOnCard ? ramp (clamp01 ((skipAt - endingStart) / landingSpan), 0.3) : 0.0;
        const double a = clamp01 ((t - skipAt) / skipSpan);
        s.reveal = u + (1.0 - u) * a;
        s.veil = s.markOpacity = 1.0 - a;
        s.finished = a >= 1.0;
    }
    else if (landsOnCard)
    {
        u = ramp (clamp01 ((t - endingStart) / landingSpan), 0.3);
        s.reveal = u;
        s.veil = 1.0 - u;
        // In full motion the mark keeps its opacity, since it flies to its place on the card; in
        // reduced motion it stays put and fades.
        s.markOpacity = reduced ? 1.0 - u : 1.0;
        s.finished = t >= landingEnd;
    }
    else
    {
        const double a = inOutCubic (clamp01 ((t - endingStart) / fadingSpan));
        s.reveal = 0.0;
        s.veil = s.markOpacity = 1.0 - a;
        s.finished = t >= fadingEnd;
    }

    // The caption is gone by u = 0.4, well before the flight ends. On its way in it starts 6 px
    // low and rises into place.
    s.label = (1.0 - juce::jmin (1.0, 2.5 * u)) * outCubic (m);
    s.labelDrop = 6.0 * std::pow (1.0 - m, 3.0);

    if (reduced)
    {
        s.flight = 0.0;
        s.cardOffset = 0.0f;
    }
    else
    {
        s.flight = u;
        s.cardOffset = cardStartOffset * (float) (1.0 - s.reveal);
    }

    return s;
}

juce::Path OrvoIntroOverlay::partialOutline (const juce::Path& path, double fraction)
{
    juce::Path partial;

    if (! (fraction > 0.0))
        return partial;

    // Sub-paths as corner lists; each one is closed back to its start.
    std::vector<std::vector<juce::Point<float>>> subPaths;
    juce::Path::Iterator it (path);

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: subPaths.push_back ({ juce::Point<float> (it.x1, it.y1) }); break;
            case juce::Path::Iterator::lineTo:          if (! subPaths.empty()) subPaths.back().emplace_back (it.x1, it.y1); break;
            // A curve counts as a straight line to its end point; the control points are passed
            // over.
            case juce::Path::Iterator::quadraticTo:     if (! subPaths.empty()) subPaths.back().emplace_back (it.x2, it.y2); break;
            case juce::Path::Iterator::cubicTo:         if (! subPaths.empty()) subPaths.back().emplace_back (it.x3, it.y3); break;
            case juce::Path::Iterator::closePath:
            default: break;
        }
    }

    double total = 0.0;

    for (const auto& corners : subPaths)
        for (size_t i = 0; i < corners.size(); ++i)
            total += corners[i].getDistanceFrom (corners[(i + 1) % corners.size()]);

    if (total <= 0.0)
        return partial;

    // The length still to be drawn, used up edge by edge across the sub-paths in order. For a
    // square of side 10 and fraction 0.6 it starts at 24; two full edges leave 4, so the third is
    // drawn to 4 / 10 of its length.
    double left = juce::jmin (1.0, fraction) * total;

    for (const auto& corners : subPaths)
    {
        partial.startNewSubPath (corners[0]);

        for (size_t i = 0; i < corners.size(); ++i)
        {
            const auto from = corners[i];
            const auto to = corners[(i + 1) % corners.size()];
            const double length = from.getDistanceFrom (to);

            if (length >= left)
            {
                // Repeated corners make edges of length 0, which must not reach the division.
                if (length > 0.0)
                    partial.lineTo (from + (to - from) * (float) (left / length));

                return partial;
            }

            partial.lineTo (to);
            left -= length;
        }
    }

    return partial;
}

bool OrvoIntroOverlay::reducedMotionPreferred()
{
    return animationsOff();
}

//==============================================================================
OrvoIntroOverlay::OrvoIntroOverlay (platform::Clock& clockToUse, std::function<double()> refreshRate)
    : clock (clockToUse), readRefreshRate (std::move (refreshRate))
{
    if (readRefreshRate == nullptr)
        readRefreshRate = readPrimaryDisplayRate;

    setOpaque (true);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, false);
    setVisible (false);
}

OrvoIntroOverlay::~OrvoIntroOverlay() = default;

double OrvoIntroOverlay::secondsSinceStart() const
{
    // Unsigned 32-bit subtraction stays right when the counter wraps: from 4294967000 to 704 it
    // gives 1000 ms.
    return (double) (juce::uint32) (clock.millisecondCounter() - startedAt) / 1000.0;
}

void OrvoIntroOverlay::play (bool withSignInCard, int reduced,
                             std::function<juce::Rectangle<int>()> target,
                             std::function<void (double, float, bool)> sink)
{
    // Without a target function the mark has nowhere to fly to, so the intro ends with the plain
    // fade.
    landsOnCard = withSignInCard && target != nullptr;
    reducedMotion = reduced;
    markTarget = std::move (target);
    progressSink = std::move (sink);
    playing = true;
    skipAt = -1.0;
    frameTimes.clearQuick();
    paintCount = 0;

    const double rate = readRefreshRate();

    // An unknown rate keeps the previous value. The pace of the animation comes from the clock;
    // the rate feeds the logged figures.
    if (rate > 1.0)
        refreshHz = rate;

    startedAt = clock.millisecondCounter();
    juce::Logger::writeToLog ("[Intro] begin lands=" + juce::String (landsOnCard ? "1" : "0")
                              + " motion=" + (reducedMotion == 1 ? "reduced" : "full")
                              + " total=" + juce::String (totalSeconds(), 2) + "s"
                              + " display=" + juce::String (juce::roundToInt (refreshHz)) + "Hz");

    setOpaque (true);
    setVisible (true);
    toFront (false);

    // The shell starts the intro while it is built, before its window is on screen: the focus (for
    // the skip key) is taken once it shows.
    if (isShowing())
        grabKeyboardFocus();
    else
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<OrvoIntroOverlay> (this)]
        {
            if (self != nullptr && self->playing && self->isShowing())
                self->grabKeyboardFocus();
        });

    // Puts the card at its starting offset before the first frame, so that it does not show up in
    // its final place.
    if (landsOnCard && progressSink != nullptr)
        progressSink (0.0, cardStartOffset, reducedMotion != 1);

    vblank = std::make_unique<juce::VBlankAttachment> (this, [this] { displayFrame(); });
    repaint();
}

void OrvoIntroOverlay::displayFrame()
{
    if (! playing)
        return;

    if (! hasKeyboardFocus (true))
        grabKeyboardFocus();

    const double t = secondsSinceStart();
    const bool reduced = reducedMotion == 1;
    const auto state = frameStateAt (t, landsOnCard, reduced, skipAt);
    frameTimes.add (t);

    if (landsOnCard && progressSink != nullptr)
        progressSink (state.reveal, state.cardOffset, ! reduced && ! state.finished);

    // JUCE may leave out what lies behind an opaque component, so the flag has to go as soon as
    // the veil lets the card show through.
    setOpaque (state.veil >= 1.0);
    repaint();

    const double end = skipAt >= 0.0 ? skipAt + skipSpan : totalSeconds();

    if (t >= end || state.finished)
        finish();
}

void OrvoIntroOverlay::finish()
{
    if (! playing)
        return;

    // Cleared first: from here on skip, displayFrame and a second finish return at once.
    playing = false;

    // The attachment is running this very call; it goes once the call has returned.
    juce::MessageManager::callAsync ([overlay = juce::Component::SafePointer<OrvoIntroOverlay> (this)]
    {
        // play may have started again in the meantime; its new attachment must stay.
        if (overlay != nullptr && ! overlay->playing)
            overlay->vblank.reset();
    });

    const double seconds = secondsSinceStart();
    const int frames = frameTimes.size();
    const int expected = juce::roundToInt (seconds * refreshHz) + 1;
    const double period = 1.0 / juce::jmax (refreshHz, 1.0);
    int longFrames = 0, hitches = 0, dropped = 0;
    double worst = 0.0, worstAt = 0.0;

    for (int i = 1; i < frames; ++i)
    {
        const double d = frameTimes[i] - frameTimes[i - 1];

        if (d > 1.5 * period)
            ++longFrames;

        if (d > 0.025)
            ++hitches;

        // Whole periods in the gap: 50 ms at 60 Hz are 3, so 2 frames were dropped.
        const int n = juce::roundToInt (d / period);

        if (n >= 2)
            dropped += n - 1;

        if (d * 1000.0 > worst)
        {
            worst = d * 1000.0;
            worstAt = frameTimes[i];
        }
    }

    juce::Logger::writeToLog ("[Intro] frames=" + juce::String (frames) + "/" + juce::String (expected)
                              + " (" + juce::String (juce::roundToInt (100.0 * frames / expected)) + "%)"
                              + " fps=" + juce::String (seconds > 0.0 ? frames / seconds : 0.0, 1)
                              + " display=" + juce::String (juce::roundToInt (refreshHz)) + "Hz"
                              + " seconds=" + juce::String (seconds, 3)
                              + " longFrames=" + juce::String (longFrames)
                              + " dropped=" + juce::String (dropped)
                              + " hitches25ms=" + juce::String (hitches)
                              + " worstFrame=" + juce::String (worst, 1) + "ms@" + juce::String (worstAt, 2) + "s"
                              + " evaluations=" + juce::String (paintCount));

    // Sent without a card too, so the receiver ends in the final state whether the intro landed,
    // faded or was skipped.
    if (progressSink != nullptr)
        progressSink (1.0, 0.0f, false);

    setVisible (false);

    if (onFinished != nullptr)
        onFinished();
}

bool OrvoIntroOverlay::skip (const juce::String& reason)
{
    if (! playing || skipAt >= 0.0)
        return false;

    const double t = secondsSinceStart();

    if (t < earliestSkip)
        return false;

    // displayFrame ends the intro skipSpan later; a second skip is refused above, so this time
    // cannot move.
    skipAt = t;
    juce::Logger::writeToLog ("[Intro] skipped by input: " + reason);
    return true;
}

void OrvoIntroOverlay::mouseDown (const juce::MouseEvent&)
{
    skip ("click");
}

bool OrvoIntroOverlay::keyPressed (const juce::KeyPress& key)
{
    if (! playing || key.getModifiers().isCtrlDown() || key.getModifiers().isAltDown())
        return false;

    // The key is used up even when skip refuses it, so early or repeated presses are not passed
    // on. Ctrl and Alt combinations are let through above.
    skip ("key keyCode " + juce::String (key.getKeyCode()));
    return true;
}

//==============================================================================
void OrvoIntroOverlay::paint (juce::Graphics& g)
{
    if (playing)
        ++paintCount;

    const bool reduced = reducedMotion == 1;
    // Computed afresh for the moment of painting, which may be later than the last displayFrame.
    const auto state = frameStateAt (secondsSinceStart(), landsOnCard, reduced, skipAt);
    const auto bounds = getLocalBounds().toFloat();
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const auto target = landsOnCard && markTarget != nullptr ? markTarget().toFloat() : juce::Rectangle<float>();

    g.setColour (layerColour.withAlpha ((float) state.veil));
    g.fillRect (bounds);

    const juce::Rectangle<float> home (cx - homeSide / 2.0f, cy - 68.0f, homeSide, homeSide);
    auto box = home;
    double o;

    if (! target.isEmpty())
    {
        o = state.markOpacity;

        if (state.flight > 0.0 && ! reduced)
        {
            const auto flight = (float) state.flight;
            // The side runs evenly from 96 to the target's width: for a width of 48, flight 0.5
            // gives (-0.5 * 0.5 + 1) * 96 = 72.
            const float side = ((target.getWidth() / homeSide - 1.0f) * flight + 1.0f) * homeSide;
            const auto centre = home.getCentre() + (target.getCentre() - home.getCentre()) * flight;
            box = juce::Rectangle<float> (side, side).withCentre (centre);
        }
    }
    else
    {
        // With no target area the mark stays in the middle and fades out as the flight value
        // grows.
        o = (1.0 - state.flight) * state.markOpacity;
    }

    const auto& mark = theme::markPath();
    const auto fit = mark.getTransformToScaleToFit (box, true, juce::Justification::centred);

    if (state.outlineOpacity > 0.001 && state.outline > 0.0)
    {
        auto outline = partialOutline (mark, state.outline);
        // Transformed before stroking, so the line stays 1.5 px wide at any box size.
        outline.applyTransform (fit);
        g.setColour (markColour.withAlpha ((float) (o * state.outlineOpacity)));
        g.strokePath (outline, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (state.fill > 0.001)
    {
        g.setColour (markColour.withAlpha ((float) (o * state.fill)));
        g.fillPath (mark, fit);
    }

    if (state.label > 0.001)
    {
        g.setColour (captionColour.withAlpha ((float) (o * state.label)));
        g.setFont (brisel::ui::monoFont (12.0f, 2.6f));
        const int row = juce::roundToInt (cy - 68.0f + homeSide + 24.0f + (float) state.labelDrop);
        g.drawText ("All Access", getLocalBounds().withY (row).withHeight (16), juce::Justification::centred, false);
    }
}

} // namespace brisel::orvolite::ui
