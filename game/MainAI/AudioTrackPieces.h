//------------------------------------------------------------------------------
// What the two music-driven track generators (the Classic stages and song
// mode) share: clock values cut to a tenth, the draws, the walls' kinds and
// roll offsets, and placing a piece on the object path.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "MainAI/MainAI.h"

#include <cstdio>

namespace AudioTrack
{
using QelX::AIVariable;

const unsigned char kGlobalSpace = 0;
const unsigned char kLocalSpace = 2;

// Model numbers of a Classic step.
const float kRedStar = 5.0f;
const float kDiamond = 6.0f;
const float kWall = 10.0f;

// A piece on the tube's wall lies this far off its axis.
const float kWallDistance = 4.0f;

inline float Number(const AIVariable& v)
{
    return v.GetNumberValue();
}

// A clock value cut to its tenth, as every time slot compares it.
inline float Tenth(const AIVariable& v)
{
    return QelX::math.trunc(v, 1).GetNumberValue();
}

// Rolls the object by (x, y, z) degrees in the space: object.rotate.
inline void Rotate(const AIVariable& o, float x, float y, float z, unsigned char iSpace)
{
    AIVariable aArguments[5];
    aArguments[0] = o;
    aArguments[1] = x;
    aArguments[2] = y;
    aArguments[3] = z;
    aArguments[4] = (float)iSpace;
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_rotate, 5, aArguments, nullptr);
}

// A whole number from a to b, both ends half as likely as the others.
inline float Draw(float a, float b)
{
    return QelX::math.roundToNearestInteger(QelX::math.random(a, b)).GetNumberValue();
}

inline float Random(float a, float b)
{
    return QelX::math.random(a, b).GetNumberValue();
}

// "prefix" followed by the number as the runtime prints it.
inline void Name(char (&aName)[32], const char* pPrefix, float f)
{
    std::snprintf(aName, sizeof(aName), "%s%g", pPrefix, (double)f);
}

inline AIVariable Tagged(const AIVariable& hScene, const char* pPrefix, float f)
{
    char aTag[32];
    Name(aTag, pPrefix, f);
    return QelX::scene.getTaggedObject(hScene, aTag);
}

// The roll offset of wall "tron_obs" j: each wall's opening faces the roll
// it is placed at.
inline float WallOffset(int j)
{
    static const float aOffsets[21] = {0,   45,  45, 45,  115, 105, 105, 105, 180, 15, 15,
                                       15,  45,  45, 115, -15, 45,  15,  90,  90,  90};
    return j >= 1 && j <= 20 ? aOffsets[j] : 0.0f;
}

// Turned as the object path is, its front to the track.
inline void Turn(const AIVariable& o, const AIVariable& hPath)
{
    const auto r = QelX::object.getRotation(hPath, kGlobalSpace);
    QelX::object.setRotation(o, r[0], Number(r[1]) - 90.0f, r[2], kGlobalSpace);
}

// A piece on the track at the object path: turned, rolled about the tube's
// axis, moved onto the path and, for the tube's wall, out from the axis.
inline void Place(const AIVariable& o, const AIVariable& hPath, float fRoll, bool bOnWall)
{
    Turn(o, hPath);
    Rotate(o, 0, 0, fRoll, kLocalSpace);
    QelX::object.matchTranslation(o, hPath, kGlobalSpace);
    if (bOnWall) QelX::object.translate(o, 0, -kWallDistance, 0, kLocalSpace);
}

// The latest walls, newest first.
inline void PushObstacle(const MainAI& ai, const AIVariable& hWall)
{
    if (ai.hLevelObstacle())
    {
        if (!ai.hLevelObstacle2())
            ai.hLevelObstacle2(ai.hLevelObstacle());
        else
        {
            ai.hLevelObstacle3(ai.hLevelObstacle2());
            ai.hLevelObstacle2(ai.hLevelObstacle());
        }
    }
    ai.hLevelObstacle(hWall);
}

// A wall's look: its size across the tube, the level's material and the
// tube texture's scroll.
inline void DressWall(const MainAI& ai, const AIVariable& hWall, const char* pMaterial)
{
    QelX::object.setScale(hWall, 9.5f, 9.5f, 10.0f);
    if (pMaterial) QelX::shape.setMeshMaterial(hWall, pMaterial);
    QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hWall, 0, ai.nUvOffset(), 0.9f);
    PushObstacle(ai, hWall);
}

// A table's first entry goes to its end.
inline void TurnOver(const AIVariable& hTable, const AIVariable& oFirst)
{
    QelX::table.removeFirst(hTable);
    QelX::table.add(hTable, oFirst);
}

} // namespace AudioTrack
