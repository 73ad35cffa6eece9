#include "ScopeFixture.h"
#include "tests/ui/MouseEvents.h"

#include <cmath>

using namespace ScopeTest;

namespace
{
// Counts the gestures and value changes of one parameter.
class GestureCounter : public juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    int begins = 0, ends = 0, changes = 0;

private:
    juce::AudioProcessorParameter& parameter;
};

// A left-button event at (x, y) in the component.
juce::MouseEvent mouseAt (juce::Component& component, float x, float y, int clicks = 1)
{
    return mouseEventAt (component, { x, y }, juce::ModifierKeys::leftButtonModifier, clicks);
}

// Plot geometry of a 400 x 162 scope: the mouse plot is 364 pixels wide from x = 32.
constexpr float mouseWidth = 364.0f;

float hzAt (float x)
{
    return 20.0f * std::pow (1000.0f, (x - 32.0f) / mouseWidth);
}

class ScopeMouse : public ScopeFixture
{
protected:
    void SetUp() override
    {
        ScopeFixture::SetUp();
        scope->setSize (400, 162);
        lowCut = processor.apvts.getParameter ("lowcut");
        highCut = processor.apvts.getParameter ("highcut");
        ASSERT_NE (lowCut, nullptr);
        ASSERT_NE (highCut, nullptr);
    }

    void set (juce::RangedAudioParameter* parameter, float hz)
    {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
    }

    float hzOf (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void drag (float fromX, float toX, float y = 60.0f)
    {
        scope->mouseDown (mouseAt (*scope, fromX, y));
        scope->mouseDrag (mouseAt (*scope, (fromX + toX) / 2.0f, y));
        scope->mouseDrag (mouseAt (*scope, toX, y));
        scope->mouseUp (mouseAt (*scope, toX, y));
    }

    juce::RangedAudioParameter* lowCut = nullptr;
    juce::RangedAudioParameter* highCut = nullptr;
};
} // namespace

TEST_F (ScopeMouse, HitTestFindsTheNearerNodeWithin18PixelsHorizontally)
{
    // Defaults: the low-cut node at 20 Hz is held at x = 38, the high-cut one at 20 kHz at
    // 32 + 364 - 6 = 390.
    struct Case
    {
        float x, y;
        int node;
    };
    const Case cases[] = { { 38.0f, 60.0f, 1 },  { 20.0f, 60.0f, 1 },  { 56.0f, 60.0f, 1 },
                           { 56.5f, 60.0f, 0 },  { 214.0f, 60.0f, 0 }, { 372.0f, 60.0f, 2 },
                           { 371.5f, 60.0f, 0 }, { 400.0f, 0.0f, 2 },  { 38.0f, 500.0f, 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (scope->hitTestFilterNode ({ c.x, c.y }), c.node) << c.x << ", " << c.y;

    // Both cut-offs at 1 kHz: the nodes coincide and the tie goes to the low cut.
    set (lowCut, 1000.0f);
    set (highCut, 1000.0f);
    const auto x = 32.0f + mouseWidth * std::log (50.0f) / std::log (1000.0f);
    EXPECT_EQ (scope->hitTestFilterNode ({ x, 60.0f }), 1);
    EXPECT_EQ (scope->hitTestFilterNode ({ x + 10.0f, 60.0f }), 1);

    // Too narrow a plot has no nodes.
    scope->setSize (75, 162);
    EXPECT_EQ (scope->hitTestFilterNode ({ 38.0f, 60.0f }), 0);
}

TEST_F (ScopeMouse, DraggingANodeSetsItsCutOffInsideOneGesture)
{
    GestureCounter low (*lowCut), high (*highCut);

    // From the low-cut node to x = 214: 20 x 1000^0.5 Hz.
    drag (38.0f, 214.0f);
    EXPECT_NEAR (hzOf ("lowcut"), 632.46f, 0.06f);
    EXPECT_EQ (low.begins, 1);
    EXPECT_EQ (low.ends, 1);
    EXPECT_GE (low.changes, 2);
    EXPECT_EQ (high.begins + high.ends + high.changes, 0);
    EXPECT_EQ (hzOf ("highcut"), 20000.0f);
    EXPECT_EQ (scope->getDragNode(), 0);

    // The high-cut node from x = 390 to x = 300.
    drag (390.0f, 300.0f);
    EXPECT_NEAR (hzOf ("highcut"), hzAt (300.0f), 0.5f);
    EXPECT_EQ (high.begins, 1);
    EXPECT_EQ (high.ends, 1);
}

TEST_F (ScopeMouse, DragsClampAtBothEndsOfEachRange)
{
    struct Case
    {
        const char* id;
        float startHz, toX, expectedHz;
    };
    const Case cases[] = {
        { "lowcut", 100.0f, 390.0f, 1000.0f },     // past 1 kHz: the parameter's maximum
        { "lowcut", 100.0f, -50.0f, 20.0f },       // left of the plot: 20 Hz
        { "highcut", 5000.0f, 40.0f, 1000.0f },    // below the range: its minimum
        { "highcut", 5000.0f, 2000.0f, 20000.0f }, // past the right end: 20 kHz
    };
    for (const auto& c : cases)
    {
        auto* parameter = processor.apvts.getParameter (c.id);
        set (parameter, c.startHz);
        const auto nodeX = 32.0f + mouseWidth * std::log (c.startHz / 20.0f) / std::log (1000.0f);
        ASSERT_EQ (scope->hitTestFilterNode ({ nodeX, 60.0f }), parameter == lowCut ? 1 : 2);
        drag (nodeX, c.toX);
        EXPECT_FLOAT_EQ (hzOf (c.id), c.expectedHz) << c.id << " to x = " << c.toX;
    }
}

TEST_F (ScopeMouse, APressInsideThePlotGrabsTheNodeOfItsHalf)
{
    // Nodes at 100 Hz (x = 116.8) and 8 kHz (x = 347.7), so the presses below hit neither. The
    // click area spans x = 32 .. 396 and y = 4 .. 147 and splits at x = 32 + 364 / 2 = 214.
    struct Case
    {
        float x, y;
        int node;
    };
    const Case cases[] = {
        { 150.0f, 80.0f, 1 }, { 212.5f, 80.0f, 1 }, { 214.0f, 80.0f, 2 },  { 300.0f, 80.0f, 2 },
        { 32.0f, 80.0f, 1 },  { 31.5f, 80.0f, 0 },  { 395.5f, 80.0f, 2 },  { 396.0f, 80.0f, 0 },
        { 150.0f, 4.0f, 1 },  { 150.0f, 3.5f, 0 },  { 150.0f, 146.5f, 1 }, { 150.0f, 147.0f, 0 },
    };
    for (const auto& c : cases)
    {
        set (lowCut, 100.0f);
        set (highCut, 8000.0f);
        ASSERT_EQ (scope->hitTestFilterNode ({ c.x, c.y }), 0) << c.x;
        GestureCounter low (*lowCut), high (*highCut);

        scope->mouseDown (mouseAt (*scope, c.x, c.y));
        EXPECT_EQ (scope->getDragNode(), c.node) << c.x << ", " << c.y;
        scope->mouseUp (mouseAt (*scope, c.x, c.y));

        // The grabbed node jumps to the pointer at once, inside one gesture; the other stays.
        const auto expectedLow = c.node == 1 ? juce::jlimit (20.0f, 1000.0f, hzAt (c.x)) : 100.0f;
        const auto expectedHigh = c.node == 2 ? juce::jlimit (1000.0f, 20000.0f, hzAt (c.x)) : 8000.0f;
        EXPECT_NEAR (hzOf ("lowcut"), expectedLow, 0.06f) << c.x << ", " << c.y;
        EXPECT_NEAR (hzOf ("highcut"), expectedHigh, 1.0f) << c.x << ", " << c.y;
        EXPECT_EQ (low.begins, c.node == 1 ? 1 : 0) << c.x << ", " << c.y;
        EXPECT_EQ (low.ends, low.begins) << c.x << ", " << c.y;
        EXPECT_EQ (high.begins, c.node == 2 ? 1 : 0) << c.x << ", " << c.y;
        EXPECT_EQ (high.ends, high.begins) << c.x << ", " << c.y;
    }
}

TEST_F (ScopeMouse, APressAwayFromTheNodesAndOutsideThePlotChangesNothing)
{
    GestureCounter low (*lowCut), high (*highCut);

    // Above the plot top (y < 4) and below its bottom (y >= 4 + 143), away from the nodes.
    for (const auto y : { 2.0f, 147.0f, 160.0f })
    {
        scope->mouseDown (mouseAt (*scope, 200.0f, y));
        EXPECT_EQ (scope->getDragNode(), 0) << y;
        scope->mouseDrag (mouseAt (*scope, 120.0f, y));
        scope->mouseUp (mouseAt (*scope, 120.0f, y));
    }
    EXPECT_EQ (low.begins + low.ends + low.changes + high.begins + high.ends + high.changes, 0);
    EXPECT_EQ (hzOf ("lowcut"), 20.0f);
    EXPECT_EQ (hzOf ("highcut"), 20000.0f);
}

TEST_F (ScopeMouse, ADoubleClickOnANodeResetsItsParameter)
{
    set (highCut, 4200.0f);
    const auto nodeX = 32.0f + mouseWidth * std::log (4200.0f / 20.0f) / std::log (1000.0f);
    GestureCounter high (*highCut);

    // The framework sends down, up, then the double-click: the press moves the node first.
    scope->mouseDown (mouseAt (*scope, nodeX + 5.0f, 60.0f, 2));
    scope->mouseUp (mouseAt (*scope, nodeX + 5.0f, 60.0f, 2));
    EXPECT_NEAR (hzOf ("highcut"), hzAt (nodeX + 5.0f), 0.5f);
    scope->mouseDoubleClick (mouseAt (*scope, nodeX + 5.0f, 60.0f, 2));
    EXPECT_EQ (hzOf ("highcut"), 20000.0f);
    EXPECT_EQ (high.begins, 2);
    EXPECT_EQ (high.ends, 2);

    // Away from the nodes a double-click does nothing.
    GestureCounter low (*lowCut);
    scope->mouseDoubleClick (mouseAt (*scope, 214.0f, 60.0f, 2));
    EXPECT_EQ (low.begins + low.changes, 0);
}

TEST_F (ScopeMouse, HoverFollowsThePointerAndSetsTheCursor)
{
    struct Step
    {
        float x;
        int node;
        juce::MouseCursor::StandardCursorType cursor;
    };
    const Step steps[] = { { 40.0f, 1, juce::MouseCursor::LeftRightResizeCursor },
                           { 200.0f, 0, juce::MouseCursor::NormalCursor },
                           { 385.0f, 2, juce::MouseCursor::LeftRightResizeCursor } };
    for (const auto& s : steps)
    {
        scope->mouseMove (mouseAt (*scope, s.x, 60.0f));
        EXPECT_EQ (scope->getHoverNode(), s.node) << s.x;
        EXPECT_TRUE (scope->getMouseCursor() == juce::MouseCursor (s.cursor)) << s.x;
    }
}

TEST_F (ScopeMouse, ClosingTheScopeMidDragEndsTheGesture)
{
    GestureCounter low (*lowCut);
    scope->mouseDown (mouseAt (*scope, 38.0f, 60.0f));
    scope->mouseDrag (mouseAt (*scope, 120.0f, 60.0f));
    // A second press before the release closes the first gesture instead of nesting one.
    scope->mouseDown (mouseAt (*scope, 100.0f, 60.0f));
    EXPECT_EQ (low.begins, 2);
    EXPECT_EQ (low.ends, 1);

    scope.reset();
    EXPECT_EQ (low.begins, 2);
    EXPECT_EQ (low.ends, 2);
}
