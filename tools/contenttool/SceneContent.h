//------------------------------------------------------------------------------
// contenttool, scenes (SceneContent.cpp describes the description).
//------------------------------------------------------------------------------
#pragma once

#include <string>
#include <vector>

// The names of the scenes a scene description holds; false, with the problem
// printed, when it cannot be read.
bool ListScenes(const std::string& sDescription, std::vector<std::string>& aNames);
// Writes every scene of the description under the staged folder, after the
// meshes and materials its shapes name; false, with the problem printed, when
// the description is wrong or a file cannot be written.
bool WriteScenes(const std::string& sDescription, const std::string& sWork);
