//------------------------------------------------------------------------------
// CamAI: the ride's contact model: it runs on the stage camera's object and turns its sensor contacts and a short ray ahead into events for MainAI.
// Its states, handlers and variables come from content/models/CamAI.def.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

class CamAI : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/CamAI.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST
};
