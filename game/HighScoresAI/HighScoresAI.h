//------------------------------------------------------------------------------
// HighScoresAI: the on-line score tables' model.
// Its states, handlers and variables come from content/models/HighScoresAI.def.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

class HighScoresAI : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/HighScoresAI.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST
};
