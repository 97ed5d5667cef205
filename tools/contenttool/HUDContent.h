//------------------------------------------------------------------------------
// contenttool, HUD templates (HUDContent.cpp describes the description).
//------------------------------------------------------------------------------
#pragma once

#include <string>

// Writes every template of the HUD description under the staged folder, after
// the textures, fonts and movies they name; false, with the problem printed,
// when the description is wrong or a file cannot be written.
bool WriteHUDTemplates(const std::string& sDescription, const std::string& sWork);
