// The tube of the shipped stages: it lies 5 units round the line the path
// helpers play (clip "TubePath", channel "path"), a ring of 24 flat
// segments every 2 key frames, and goes on past the line's last key frame as
// the line repeats, shifted by its end-to-end translation. The frame of the
// line at a key frame is read by posing the scene's "cam_helper".
#pragma once

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

#include <cmath>

namespace QelTest
{

const float kShippedTubeRadius = 5.0f;
const int kShippedTubeSegments = 24;
// The key frames of one pass of the line.
const float kShippedPathFirst = 0.0f;
const float kShippedPathLast = 400.0f;

// The line's place and axes at a key frame: X along the way, Y and Z across.
struct TubeFrame
{
    Torvane::EngineCore::Vector3 p, x, y, z;
};

// False when the scene has no "cam_helper" playing the line. The helper is
// left posed at the frame (within one pass).
inline bool ShippedTubeFrameAt(Torvane::EngineCore::Scene& oScene, float f, TubeFrame& o)
{
    using namespace Torvane::EngineCore;
    Object* p = oScene.GetTaggedObject(String("cam_helper"));
    AnimController* a = p ? p->GetAnimController() : nullptr;
    if (!a) return false;
    const float fPeriod = kShippedPathLast - kShippedPathFirst;
    const float fTurns = std::floor((f - kShippedPathFirst) / fPeriod);
    const auto Pose = [&](float fAt) {
        a->ChangePlaybackKeyFrameBegin(0, 0);
        a->ChangePlaybackSpeed(0, 0.0f);
        a->ChangePlaybackCursor(0, fAt);
        a->RunOneFrame(0.0f, nullptr, true);
        p->Update(true);
        return p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    };
    const Vector3 vShift = Pose(kShippedPathLast) - Pose(kShippedPathFirst);
    o.p = Pose(f - fTurns * fPeriod) + vShift * fTurns;
    const Transform& t = p->GetTransform();
    o.x = t.GetXAxis(Transform::kSpaceGlobal);
    o.y = t.GetYAxis(Transform::kSpaceGlobal);
    o.z = t.GetZAxis(Transform::kSpaceGlobal);
    return true;
}

// How far a point lies from the line, measured across the line where it
// passes the point; the key frame there goes to pFrame when given.
inline float ShippedTubeDistance(Torvane::EngineCore::Scene& oScene, const Torvane::EngineCore::Vector3& v,
                                 float fNear, float* pFrame = nullptr)
{
    TubeFrame o;
    float f = fNear;
    for (int i = 0; i < 4 && ShippedTubeFrameAt(oScene, f, o); i++) f += (v - o.p).Dot(o.x);
    ShippedTubeFrameAt(oScene, f, o);
    if (pFrame) *pFrame = f;
    const Torvane::EngineCore::Vector3 d = v - o.p;
    return (d - o.x * d.Dot(o.x)).GetLength();
}

} // namespace QelTest
