//------------------------------------------------------------------------------
// One animated property of a channel: a typed key curve. Saving and loading
// a track is saving and loading its curve.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Animation/AnimCurve.h"

namespace Torvane
{
namespace EngineCore
{

class AnimTrack
{
public:
    // Stored as uint32. Types 4 to 15 are kept but neither baked nor played;
    // 0 and 16 and above name no track.
    enum Type : uint32
    {
        kTypeTranslation = 1,
        kTypeRotation = 2,
        kTypeScale = 3,
    };
    static const uint32 kMaxType = 15;

    static bool IsValidType(uint32 iType) { return iType >= 1 && iType <= kMaxType; }

    AnimCurve& GetCurve() { return oCurve; }
    const AnimCurve& GetCurve() const { return oCurve; }

    bool Save(File& oFile) const { return oCurve.Save(oFile); }
    bool Load(File& oFile, uint8 iVersion) { return oCurve.Load(oFile, iVersion); }

private:
    AnimCurve oCurve;
};

} // namespace EngineCore
} // namespace Torvane
