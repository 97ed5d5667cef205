//------------------------------------------------------------------------------
// contenttool, AI models: the game's AI model resources, made from the same
// model lists (content/models/*.def) that the compiled models are made from,
// and the list of models the game runs for its user.
//------------------------------------------------------------------------------
#pragma once

#include <string>

namespace Torvane
{
namespace EngineCore
{
class Game;
}
} // namespace Torvane

// Writes every model's resource (states, handlers, variables with their
// initial values, the initial state) under the staged folder; an XML
// variable's initial document is read from the content folder's "xml"
// folder, or else from the documents the tool generated (none given: the
// variable starts empty). False, with the problem printed, when one cannot
// be written.
bool WriteAIModels(const std::string& sContentFolder, const std::string& sWork,
                   const std::string& sGeneratedDocuments = std::string());
// Lists the models the game runs for its user, in the order they start;
// false when one cannot be had.
bool AddUserAIModels(Torvane::EngineCore::Game& oGame);
