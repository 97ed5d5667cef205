//------------------------------------------------------------------------------
// contenttool, what models and scenes give their objects alike: an animation
// controller and the name the editor shows.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Animation/AnimController.h"

#include <cstdint>
#include <string>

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
// The name the editor shows for an object the tool writes.
void SetEditorName(Torvane::EngineCore::Object& oObject, const std::string& sName);
