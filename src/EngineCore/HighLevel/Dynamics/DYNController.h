//------------------------------------------------------------------------------
// An object's rigid-body dynamics controller (object flag 0x200): the body
// that the scene's physics step moves in the object's place. The scene's
// dynamics pass steps it, not the object's frame.
//
// So far the controller has no body: it follows no moves, a copy takes
// nothing over, and its section of the object record is passed over on
// loading and not written.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Object;

class DYNController
{
public:
    DYNController() : pOwner(nullptr) {}
    virtual ~DYNController() {}

    // The object's placement was updated.
    virtual void OnObjectUpdate() {}

    // Set by the object that creates the controller.
    void SetOwner(Object* p) { pOwner = p; }
    Object* GetOwner() const { return pOwner; }

    // True.
    bool Reinit() { return true; }
    // False for no controller.
    bool Copy(const DYNController* pOther) { return pOther != nullptr; }

    // The controller's section, read with the object record's version.
    bool Load(File& oFile, uint8 iVersion);
    // False: nothing is written until the section's contents exist.
    bool Save(File& /*oFile*/) { return false; }

private:
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    Object* pOwner;
};

} // namespace EngineCore
} // namespace Torvane
