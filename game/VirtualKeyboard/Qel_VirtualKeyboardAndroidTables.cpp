// Qel_VirtualKeyboardAndroid's registration tables, made from its list, and its registration.
#include "VirtualKeyboard/Qel_VirtualKeyboardAndroid.h"

#define QEL_GAME_MODEL_CLASS Qel_VirtualKeyboardAndroid
#define QEL_GAME_MODEL_LIST "models/Qel_VirtualKeyboardAndroid.def"
#include "GameModelTables.inc"

QELX_REGISTER_NATIVE_AI_MODEL(Qel_VirtualKeyboardAndroid);
