//------------------------------------------------------------------------------
// contenttool, what models and scenes give their objects alike: an animation
// controller, sensors, a light and the name the editor shows; and the
// attribute readers their descriptions share.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Animation/AnimController.h"

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Torvane { namespace EngineCore {
class Object;
class XMLNode;
}} // namespace Torvane::EngineCore

// An animation controller: a bank of the pack, the object channel and the
// controller flags.
struct AnimControllerContent
{
    std::string sBank;
    std::string sChannel;
    uint32_t iFlags = Torvane::EngineCore::AnimController::kFlagPlaybackEnabled;
};

// The element's controller, if it names a bank ('animbank', 'channel',
// 'animflags'); false, with the problem printed under sWhere, when the flags
// are not whole from 0 to 7. Whether the bank is in the pack is the caller's.
bool ReadAnimController(const Torvane::EngineCore::XMLNode& oNode, const std::string& sWhere,
                        AnimControllerContent& o);
// Gives the object the controller, if one is described; false when the bank
// is not in the pack or the controller cannot be made.
bool MakeAnimController(Torvane::EngineCore::Object& oObject, const AnimControllerContent& o);
// Sensors and a light, as children of an object's element:
//   <Sensor id="6" min="-0.5 -0.5 -0.5" max="0.5 0.5 0.5"/>
//                          a box sensor between two corners
//   <Sensor id="0" center="0 0 0" radius="1" type="2"/>
//                          a sphere sensor; every sensor takes an ID from
//                          0 to 255 and a type (2, the kind the scene tests,
//                          by default)
//   <Light type="point" color="FFFFFF" flags="5" mask="1"/>
//                          a point or directional light, its colour
//                          RRGGBB (opaque), its flags (a whole number up to
//                          0x1FF, 0 by default) and clip mask (1 by default)
struct SensorContent
{
    uint8_t iID = 0;
    uint8_t iType = 2;
    bool bBox = false;
    // A sphere's centre or a box's minimum; a box's maximum.
    Torvane::EngineCore::Vector3 vFirst, vSecond;
    float fRadius = 1.0f;
};
struct LightContent
{
    bool bPresent = false;
    uint16_t iType = 1;
    uint16_t iMask = 1;
    Torvane::EngineCore::GFXColor cColor = Torvane::EngineCore::GFXColor(0xFFFFFFFFu);
    uint32_t iFlags = 0;
};
struct ObjectPartsContent
{
    std::vector<SensorContent> aSensors;
    LightContent oLight;

    // The object's type bits the parts need.
    uint32_t GetTypes() const;
};

// The element's <Sensor> and <Light> (one at most) children; false, with the
// problem printed under sWhere, when one is not whole.
bool ReadObjectParts(const Torvane::EngineCore::XMLNode& oNode, const std::string& sWhere,
                     ObjectPartsContent& o);
// Gives the object the parts described, made when it lacks them; false when
// a part or a sensor cannot be made.
bool MakeObjectParts(Torvane::EngineCore::Object& oObject, const ObjectPartsContent& o);

// An "x y z" attribute of values within 100,000; absent leaves the vector.
bool ReadTriple(const Torvane::EngineCore::XMLNode& n, const std::string& sWhere, const char* pAttribute,
                Torvane::EngineCore::Vector3& v);
// An opaque colour "RRGGBB"; absent leaves it.
bool ReadColour(const Torvane::EngineCore::XMLNode& n, const std::string& sWhere, const char* pAttribute,
                Torvane::EngineCore::GFXColor& c);

// The name the editor shows for an object the tool writes.
void SetEditorName(Torvane::EngineCore::Object& oObject, const std::string& sName);

// Children of an object's element, each an object made from a model of the
// pack (written before) and appended to the object's group:
//   <Child model="blitz_particles"/>
// The models named, in order; false, with the problem printed under sWhere,
// for a child that names none.
bool ReadChildren(const Torvane::EngineCore::XMLNode& oNode, const std::string& sWhere,
                  std::vector<std::string>& aModels);
// Appends an object made from each model to the object's group, which it
// must have; false when a model cannot be loaded.
bool MakeChildren(Torvane::EngineCore::Object& oObject, const std::vector<std::string>& aModels);
