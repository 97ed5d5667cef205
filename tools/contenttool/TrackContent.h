//------------------------------------------------------------------------------
// contenttool, the ride's track: the meshes the engine's generator does not
// make (a tube laid around an animation's path, flat panels, a flat ring)
// and the obstacles, models whose walls leave a gap and carry one box
// sensor per panel. TrackContent.cpp describes the elements.
//------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Torvane { namespace EngineCore {
class XMLNode;
}} // namespace Torvane::EngineCore

// A rectangle of the XY plane between two corners.
struct PanelContent
{
    float x0, y0, x1, y1;
};

struct TrackMeshContent
{
    enum Kind
    {
        kPathTube,
        kPanels,
        kRing,
    };
    Kind eKind = kPanels;
    std::string sName;
    // The tube: the clip channel it follows, its frames and its section.
    std::string sClip, sChannel;
    float fFrom = 0.0f, fTo = 0.0f, fStep = 1.0f;
    float fRadius = 1.0f, fTile = 1.0f, fTurns = 1.0f;
    uint32_t iSegments = 16;
    // The panels and the ring: thickness along Z; the panels' texture
    // coordinates per unit (0: one texel).
    std::vector<PanelContent> aPanels;
    float fDepth = 0.1f, fUVScale = 1.0f;
    float fInner = 0.5f, fOuter = 1.0f;
};

struct ObstacleContent
{
    std::string sName;
    std::string sMaterial;
    // The mesh drawn: the panels' own (named after the obstacle) unless a
    // mesh of the pack is named.
    std::string sMesh;
    std::vector<PanelContent> aPanels;
    float fDepth = 0.05f;
    float fSensorDepth = 0.3f;
    uint8_t iSensorID = 1;
};

struct TrackContent
{
    std::vector<TrackMeshContent> aMeshes;
    std::vector<ObstacleContent> aObstacles;
};

// The <Mesh> shapes read here: "pathtube", "panels" and "ring".
bool IsTrackMeshShape(const std::string& sShape);
// The mesh element of one of those shapes; false, with the problem printed.
bool ReadTrackMesh(const Torvane::EngineCore::XMLNode& oNode, const std::string& sName, const std::string& sShape,
                   TrackContent& o);
// The pack's <Obstacle> elements, over its materials and meshes (named).
bool ReadObstacles(const Torvane::EngineCore::XMLNode& oPack, const std::vector<std::string>& aMaterials,
                   const std::vector<std::string>& aMeshes, TrackContent& o);
// Writes the meshes, then the obstacles' meshes and models, under the
// staged folder; the clips the tubes follow and the materials are written
// before.
bool WriteTrack(const TrackContent& o, const std::string& sWork);
