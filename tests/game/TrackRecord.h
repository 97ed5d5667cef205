// The track as a run lays it out: every piece that appears in the user's
// scene while the run rides, as (time, model, roll, tag), read from the scene
// itself after each frame.
//
// A piece appears when a top-level runtime object of the user's scene is new
// and shown, is shown again after being hidden, or is shown and moved to
// another place (the song mode places its pooled pieces again and again).
// Its roll is the turn about the tube's axis from the object path
// "obj_helper" as the path stood when the frame's handlers ran (the path
// moves after them in each frame): a piece placed on the track by the
// placement convention has tilt 0 and its draw as roll; a piece placed on
// the wall is 4 units from the path's position.
//
// Use:
//     TrackRecord oTrack(oGame, o.fFrameTime);
//     oTrack.RunFor(30.0f);                      // frames, recording
//     EXPECT_TRUE(oTrack.MatchesFixture("blitz_seed1"));
//     oTrack.Hash(), oTrack.Text(), oTrack.Pieces()
// Fixtures live in tests/data/game/tracks/<name>.txt, one piece a line; with
// QEL_WRITE_TRACK_FIXTURES=1 in the environment MatchesFixture writes the
// recorded text there instead of comparing (for a change that moves the
// game's random draws on purpose; say so in its commit).
#pragma once

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace QelTest
{
namespace Ride
{

struct TrackPiece
{
    // Seconds from the start of the recording to the end of the frame the
    // piece appeared in.
    double fTime = 0.0;
    std::string sModel;
    // Degrees, 0 to 360, about the tube's axis.
    double fRoll = 0.0;
    // "" for a piece without a tag.
    std::string sTag;
    // Distance from the object path's position.
    double fOffAxis = 0.0;
    // Degrees between the piece's axis and the tube's axis at the path.
    double fTilt = 0.0;
};

class TrackRecord
{
public:
    TrackRecord(GameHarness& oGame, float fFrameTime) : oGame(oGame), fFrameTime(fFrameTime) { Look(false); }

    // Frames, recording what each brings.
    void Run(int iFrames)
    {
        for (int i = 0; i < iFrames; i++)
        {
            TakePathPose();
            oGame.RunFrames(1);
            iFrames_++;
            Look(true);
        }
    }
    void RunFor(float fSeconds) { Run((int)std::lround(fSeconds / fFrameTime)); }

    const std::vector<TrackPiece>& Pieces() const { return aPieces; }
    int Frames() const { return iFrames_; }

    // One line a piece: time (ms precision), model, roll (hundredths of a
    // degree), tag ("-" for none).
    std::string Text() const
    {
        std::string s;
        for (const TrackPiece& o : aPieces)
        {
            char aLine[256];
            std::snprintf(aLine, sizeof(aLine), "%.3f %s %.2f %s\n", o.fTime, o.sModel.c_str(), o.fRoll,
                          o.sTag.empty() ? "-" : o.sTag.c_str());
            s += aLine;
        }
        return s;
    }

    // FNV-1a of the text.
    uint64_t Hash() const
    {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : Text()) h = (h ^ c) * 1099511628211ull;
        return h;
    }

    static std::string FixturePath(const char* pName)
    {
        return std::string(QEL_TEST_DATA_DIR) + "/game/tracks/" + pName + ".txt";
    }

    ::testing::AssertionResult MatchesFixture(const char* pName) const
    {
        const std::string sPath = FixturePath(pName);
        const char* pWrite = std::getenv("QEL_WRITE_TRACK_FIXTURES");
        if (pWrite && std::string(pWrite) == "1")
        {
            std::ofstream f(sPath, std::ios::binary | std::ios::trunc);
            f << Text();
            if (!f) return ::testing::AssertionFailure() << "cannot write " << sPath;
            return ::testing::AssertionSuccess() << "written " << sPath;
        }
        std::ifstream f(sPath, std::ios::binary);
        if (!f)
            return ::testing::AssertionFailure()
                   << "no fixture " << sPath << " (QEL_WRITE_TRACK_FIXTURES=1 writes it)";
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string sExpected = ss.str();
        const std::string sActual = Text();
        if (sExpected == sActual) return ::testing::AssertionSuccess();
        // The first line that differs.
        std::istringstream a(sExpected), b(sActual);
        std::string la, lb;
        int iLine = 1;
        while (true)
        {
            const bool ba = (bool)std::getline(a, la), bb = (bool)std::getline(b, lb);
            if (!ba && !bb) break;
            if (!ba || !bb || la != lb)
                return ::testing::AssertionFailure()
                       << pName << " line " << iLine << ": expected '" << (ba ? la : "(end)") << "', recorded '"
                       << (bb ? lb : "(end)") << "'";
            iLine++;
        }
        return ::testing::AssertionFailure() << pName << " differs";
    }

private:
    struct Seen
    {
        bool bVisible;
        Torvane::EngineCore::Vector3 vWhere;
    };

    static double Degrees(double f) { return f * 180.0 / 3.14159265358979323846; }

    // The path's pose as the next frame's handlers will read it: its global
    // rotation, turned as the generators turn a piece facing along the tube.
    void TakePathPose()
    {
        using namespace Torvane::EngineCore;
        bPath = false;
        const Object* pPath = oGame.TaggedObject("obj_helper");
        if (!pPath) return;
        const Transform& t = pPath->GetTransform();
        Vector3 a;
        t.GetRotation(Transform::kSpaceGlobal).GetAngles(a);
        // The scripts' angles are the engine's, negated, in degrees; the
        // placement sets (rx, ry - 90, rz).
        oBase.SetAngles(a.x, a.y + (float)(3.14159265358979323846 / 2.0), a.z);
        vPath = t.GetTranslation(Transform::kSpaceGlobal);
        bPath = true;
    }

    void Look(bool bRecord)
    {
        using namespace Torvane::EngineCore;
        Scene* pScene = oGame.UserScene();
        if (!pScene) return;
        std::map<uint32, Seen> oNow;
        for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
        {
            const Object* p = pScene->GetObjectAt(i);
            if (!p || !p->IsRuntime() || p->GetParent() || p->IsBeingDestroyed()) continue;
            const Seen oHere{p->IsVisible(), p->GetTransform().GetTranslation(Transform::kSpaceGlobal)};
            oNow[p->GetID()] = oHere;
            if (!bRecord || !oHere.bVisible) continue;
            const auto it = oSeen.find(p->GetID());
            bool bAppears = it == oSeen.end() || !it->second.bVisible;
            if (!bAppears)
            {
                const Vector3 d = oHere.vWhere - it->second.vWhere;
                bAppears = d.x * d.x + d.y * d.y + d.z * d.z > 0.25f;
            }
            if (bAppears) Record(pScene, p);
        }
        oSeen.swap(oNow);
    }

    void Record(const Torvane::EngineCore::Scene* pScene, const Torvane::EngineCore::Object* p)
    {
        using namespace Torvane::EngineCore;
        TrackPiece o;
        o.fTime = iFrames_ * (double)fFrameTime;
        o.sModel = p->GetModel() ? p->GetModel()->GetName().GetBuffer() : "";
        const String* pTag = pScene->GetObjectTag(p);
        o.sTag = pTag ? pTag->GetBuffer() : "";
        if (bPath)
        {
            const Transform& t = p->GetTransform();
            // The turn left after the path's: about the axis alone for a
            // piece on the track.
            const Quaternion q = oBase.GetInverse() * t.GetRotation(Transform::kSpaceGlobal);
            Quaternion oRef;
            oRef.SetAngles(0.0f, 0.0f, -(float)(3.14159265358979323846 / 2.0));
            const double fSense = std::atan2((double)oRef.z, (double)oRef.w) > 0.0 ? 1.0 : -1.0;
            double fRoll = fSense * Degrees(2.0 * std::atan2((double)q.z, (double)q.w));
            fRoll = std::fmod(fRoll, 360.0);
            if (fRoll < 0.0) fRoll += 360.0;
            if (fRoll >= 359.995) fRoll = 0.0;
            o.fRoll = fRoll;
            const double fLength = std::sqrt((double)q.x * q.x + (double)q.y * q.y + (double)q.z * q.z +
                                             (double)q.w * q.w);
            const double fSide = std::sqrt((double)q.x * q.x + (double)q.y * q.y) / (fLength > 0 ? fLength : 1);
            o.fTilt = Degrees(2.0 * std::asin(fSide > 1.0 ? 1.0 : fSide));
            const Vector3 d = t.GetTranslation(Transform::kSpaceGlobal) - vPath;
            o.fOffAxis = std::sqrt((double)d.x * d.x + (double)d.y * d.y + (double)d.z * d.z);
        }
        aPieces.push_back(o);
    }

    GameHarness& oGame;
    float fFrameTime;
    int iFrames_ = 0;
    bool bPath = false;
    Torvane::EngineCore::Quaternion oBase;
    Torvane::EngineCore::Vector3 vPath;
    std::map<Torvane::EngineCore::uint32, Seen> oSeen;
    std::vector<TrackPiece> aPieces;
};

// Where two recordings part: the first piece that differs in time, model,
// roll or tag, as both saw it.
inline std::string FirstDifference(const std::vector<TrackPiece>& a, const std::vector<TrackPiece>& b)
{
    auto Line = [](const std::vector<TrackPiece>& v, size_t i)
    {
        if (i >= v.size()) return std::string("(end)");
        char aLine[256];
        std::snprintf(aLine, sizeof(aLine), "%.3f %s %.2f %s", v[i].fTime, v[i].sModel.c_str(), v[i].fRoll,
                      v[i].sTag.empty() ? "-" : v[i].sTag.c_str());
        return std::string(aLine);
    };
    for (size_t i = 0; i < a.size() || i < b.size(); i++)
    {
        const std::string sA = Line(a, i), sB = Line(b, i);
        if (sA != sB)
            return "piece " + std::to_string(i + 1) + ": first recording '" + sA + "', second '" + sB + "'";
    }
    return "the pieces are the same";
}

} // namespace Ride
} // namespace QelTest
