//------------------------------------------------------------------------------
// contenttool, HUD sprite sheets (HUDSprites.cpp describes the description).
//------------------------------------------------------------------------------
#pragma once

#include <string>

namespace Torvane
{
namespace EngineCore
{
class XMLNode;
}
} // namespace Torvane

// Draws one <SpriteSheet> of a HUD description and writes it as a texture of
// the staged pack; false, with the problem printed, when the description is
// wrong or the file cannot be written.
bool WriteHUDSpriteSheet(const Torvane::EngineCore::XMLNode& oSheet, const std::string& sWork);
