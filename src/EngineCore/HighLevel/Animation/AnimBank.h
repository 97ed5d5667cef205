//------------------------------------------------------------------------------
// An animation bank: a resource of type 10 ("anb", version 2) numbering the
// clips an animation controller plays, by 32-bit clip ID. The bank holds one
// reference on every clip in it.
//
// File, after the resource header:
//   uint32 count
//   count x { uint32 clip ID (version 2 and later; else the record's
//             position), string clip name (without the pack prefix and the
//             import marker; empty for no clip) }
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/ResourceTable.h"

namespace Torvane
{
namespace EngineCore
{

class AnimClip;

class AnimBank : public Resource
{
public:
    static const uint8 kFileVersion = 2;

    AnimBank();
    ~AnimBank() override;

    // A new empty bank with one reference; false, with null and a logged
    // error, when memory runs out.
    static bool Create(AnimBank** ppBank);

    void Release() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // Null removes the ID. Storing the clip an ID holds changes nothing.
    bool SetClip(uint32 iID, AnimClip* pClip);
    void RemoveAllClips();
    void RemoveClipEntryAt(uint32) {}

    uint32 GetClipCount() const { return oClips.GetCount(); }
    uint32 GetClipIDAt(uint32 i) const { return oClips.GetIDAt(i); }
    AnimClip* GetClipAt(uint32 i) const { return oClips.GetAt(i); }
    // Null for an ID that holds nothing.
    AnimClip* GetClip(uint32 iID) const { return oClips.Get(iID); }

private:
    // In the animation memory category.
    ResourceTable<AnimClip, 12> oClips;
};

} // namespace EngineCore
} // namespace Torvane
