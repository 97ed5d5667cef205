//------------------------------------------------------------------------------
// The sectors of a scene: a tree of boxes that cuts the scene's space, in
// which every object records the smallest sector holding its bounding box.
// Each scene owns one.
//
// So far a scene has no sectors, so objects keep the sector they have
// (none, from their construction).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Box;
class File;
class Object;
class Scene;

class SceneSectorManager
{
public:
    SceneSectorManager() : pScene(nullptr) {}
    ~SceneSectorManager() {}

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    // Files the object by the box, or by its own bounding box when none is
    // given.
    void UpdateObject(Object* pObject, const Box* pBox);

    // Whether objects of the two sectors may meet. No sectors are kept yet:
    // every object is in none, and every pair may.
    bool AreSectorsOverlapping(uint32 /*iSectorA*/, uint32 /*iSectorB*/) const { return true; }

    // Forgets the sectors.
    void Clear() {}
    // The manager's section of the scene file, of that scene file version:
    // there are no sectors to keep yet, so nothing is read or written.
    bool Load(File& /*oFile*/, uint8 /*iVersion*/) { return true; }
    bool Save(File& /*oFile*/) const { return true; }

private:
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;

    Scene* pScene;
};

} // namespace EngineCore
} // namespace Torvane
