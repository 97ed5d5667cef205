/*
 * Checks how location and heading updates share the platform's single tracking switch, and when a
 * position fix reaches the manager. The platform's service state, fix and tracking flag live
 * outside the manager, so the fixture resets them around each test. Tests switch updates on, call
 * Update and compare the getters, or count platform calls to see when tracking is really started
 * or stopped.
 */
#include "EngineCore/Kernel/LocationManager.h"

#include "Platform/PDL.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{

// The stand-in as a device with its location service on and no fix.
class LocationManagerTest : public ::testing::Test
{
protected:
    // TearDown repeats these three calls, so a test that turned the service off or set a fix
    // leaves nothing behind for later ones.
    void SetUp() override
    {
        PDLStandIn_SetLocationServiceEnabled(true);
        PDLStandIn_SetLocationFix(nullptr);
        PDL_EnableLocationTracking(false);
    }
    void TearDown() override
    {
        PDLStandIn_SetLocationServiceEnabled(true);
        PDLStandIn_SetLocationFix(nullptr);
        PDL_EnableLocationTracking(false);
    }

    void ExpectNoPosition(const LocationManager& oManager)
    {
        EXPECT_EQ(0.0f, oManager.GetLatitude());
        EXPECT_EQ(0.0f, oManager.GetLongitude());
        EXPECT_EQ(0.0f, oManager.GetAltitude());
        // -1 lies outside the compass range, so a missing heading cannot be confused with 0, which
        // is north.
        EXPECT_EQ(-1.0f, oManager.GetHeading());
        EXPECT_EQ(-1.0f, oManager.GetTrueHeading());
    }
};

enum Kind
{
    kLocation,
    kHeading
};

} // namespace

TEST_F(LocationManagerTest, LocationAndHeadingShareOneTrackingSwitch)
{
    LocationManager oManager;
    EXPECT_TRUE(oManager.IsLocationSupported());
    EXPECT_TRUE(oManager.IsHeadingSupported());
    EXPECT_FALSE(oManager.IsLocationEnabled());
    EXPECT_FALSE(oManager.IsHeadingEnabled());

    // Each row is one call on the same manager, so the rows depend on their order. Rows 1 to 5 end
    // with heading stopping the tracking; rows 6 to 9 swap the roles and location stops it.
    const struct
    {
        Kind eKind;
        bool bEnable;
        bool bAnswer;
        // Calls made during this step alone, not the running total.
        unsigned iPlatformCalls;
        bool bTracking;
    } aSteps[] = {
        {kLocation, true, true, 1, true},    {kLocation, true, true, 0, true}, // already on
        {kHeading, true, true, 0, true},                                       // tracking already runs
        {kLocation, false, false, 0, true},                                    // heading keeps it running
        {kHeading, false, false, 1, false},                                    // the last one stops it
        {kHeading, true, true, 1, true},     {kLocation, true, true, 0, true},
        {kHeading, false, false, 0, true},   {kLocation, false, false, 1, false},
        {kLocation, false, false, 1, false}, // switching off asks the platform again
    };
    int iStep = 0;
    for (const auto& oStep : aSteps)
    {
        // The platform's counter keeps growing across steps and tests, so only the difference is
        // compared.
        const unsigned iCallsBefore = PDLStandIn_GetLocationTrackingCallCount();
        const bool bAnswer = oStep.eKind == kLocation ? oManager.EnableLocation(oStep.bEnable)
                                                      : oManager.EnableHeading(oStep.bEnable);
        EXPECT_EQ(oStep.bAnswer, bAnswer) << "step " << iStep;
        EXPECT_EQ(oStep.iPlatformCalls, PDLStandIn_GetLocationTrackingCallCount() - iCallsBefore)
            << "step " << iStep;
        EXPECT_EQ(oStep.bTracking, PDLStandIn_IsLocationTracking()) << "step " << iStep;
        iStep++;
    }
}

TEST_F(LocationManagerTest, RefusedTrackingLeavesUpdatesOff)
{
    LocationManager oManager;
    PDLStandIn_SetLocationServiceEnabled(false);
    // A refusal answers false and leaves the flag off, which is why the later request asks the
    // platform again instead of assuming that tracking runs.
    EXPECT_FALSE(oManager.EnableLocation(true));
    EXPECT_FALSE(oManager.IsLocationEnabled());
    EXPECT_FALSE(oManager.EnableHeading(true));
    EXPECT_FALSE(oManager.IsHeadingEnabled());

    // Once the service is back, the next request starts tracking.
    PDLStandIn_SetLocationServiceEnabled(true);
    EXPECT_TRUE(oManager.EnableHeading(true));
    EXPECT_TRUE(PDLStandIn_IsLocationTracking());
}

TEST_F(LocationManagerTest, WithoutAFixNothingChanges)
{
    LocationManager oManager;
    ExpectNoPosition(oManager);
    // Update may be called while both kinds of updates are off.
    oManager.Update();
    ASSERT_TRUE(oManager.EnableLocation(true));
    ASSERT_TRUE(oManager.EnableHeading(true));
    for (int i = 0; i < 3; i++) oManager.Update();
    ExpectNoPosition(oManager);
}

TEST_F(LocationManagerTest, AFixIsTakenWhileUpdatesAreOn)
{
    const PDL_Location oFix = {48.8584, 2.2945, 35.5, 271.25};
    PDLStandIn_SetLocationFix(&oFix);

    LocationManager oManager;
    // The fix is already available, but with both updates off it is not taken.
    oManager.Update();
    ExpectNoPosition(oManager);

    // Heading alone is enough: the next Update also fills in latitude, longitude and altitude.
    ASSERT_TRUE(oManager.EnableHeading(true));
    oManager.Update();
    // The getters return float, so the double literals are narrowed the same way before the exact
    // comparison. 35.5 and 271.25 are exact in float.
    EXPECT_EQ((float)48.8584, oManager.GetLatitude());
    EXPECT_EQ((float)2.2945, oManager.GetLongitude());
    EXPECT_EQ(35.5f, oManager.GetAltitude());
    // One platform heading serves as both.
    EXPECT_EQ(271.25f, oManager.GetHeading());
    EXPECT_EQ(271.25f, oManager.GetTrueHeading());
}

TEST_F(LocationManagerTest, ShutdownStopsTracking)
{
    {
        LocationManager oManager;
        ASSERT_TRUE(oManager.EnableLocation(true));
        ASSERT_TRUE(oManager.EnableHeading(true));
    }
    // The manager's destructor ran at the end of the block and stopped the tracking without any
    // explicit disable.
    EXPECT_FALSE(PDLStandIn_IsLocationTracking());

    // Nothing on: no platform call.
    const unsigned iCallsBefore = PDLStandIn_GetLocationTrackingCallCount();
    {
        LocationManager oManager;
    }
    // Destroying an idle manager makes no platform call, whereas EnableLocation(false) makes one
    // even when updates are already off.
    EXPECT_EQ(iCallsBefore, PDLStandIn_GetLocationTrackingCallCount());
}
