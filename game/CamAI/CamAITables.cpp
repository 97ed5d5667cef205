// CamAI's registration tables, made from its list, and its registration.
#include "CamAI/CamAI.h"

#define QEL_GAME_MODEL_CLASS CamAI
#define QEL_GAME_MODEL_LIST "models/CamAI.def"
#include "GameModelTables.inc"

QELX_REGISTER_NATIVE_AI_MODEL(CamAI);
