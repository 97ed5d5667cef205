//------------------------------------------------------------------------------
// Qel_VirtualKeyboardAndroid: the on-screen keyboard's model.
// Its states, handlers and variables come from content/models/Qel_VirtualKeyboardAndroid.def.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

class Qel_VirtualKeyboardAndroid : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/Qel_VirtualKeyboardAndroid.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST
};
