//------------------------------------------------------------------------------
// LoadAI: the boot model: it loads the saved progress and shows the intro screen, then hands over to MainAI.
// Its states, handlers and variables come from content/models/LoadAI.def.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

class LoadAI : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/LoadAI.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST
};
