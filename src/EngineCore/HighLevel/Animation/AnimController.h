//------------------------------------------------------------------------------
// An object's animation controller (object flag 0x80): the animation bank
// the object plays and the layers that mix its clips each frame.
//
// So far the controller holds no bank: a frame poses nothing, a copy takes
// nothing over, the controller's section of the object record is passed
// over on loading and not written, and an object whose record made one
// drops it again for want of a bank.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AnimBank;
class File;
class Object;

class AnimController
{
public:
    AnimController() : pOwner(nullptr) {}
    ~AnimController() {}

    // Set by the object that creates the controller.
    void SetOwner(Object* p) { pOwner = p; }
    Object* GetOwner() const { return pOwner; }

    // One frame of dt seconds seen from the camera object (none when the
    // scene runs without one); bForce poses at once, whatever the level of
    // detail. True.
    bool RunOneFrame(float fElapsed, Object* pCamera, bool bForce);
    // True.
    bool Reinit() { return true; }
    // False for no controller.
    bool Copy(const AnimController* pOther) { return pOther != nullptr; }
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly);

    // Null for none.
    AnimBank* GetAnimBank() const { return nullptr; }

    // The controller's section, read with the object record's version.
    bool Load(File& oFile, uint8 iVersion);
    // False: nothing is written until the section's contents exist.
    bool Save(File& /*oFile*/) { return false; }

private:
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    Object* pOwner;
};

} // namespace EngineCore
} // namespace Torvane
