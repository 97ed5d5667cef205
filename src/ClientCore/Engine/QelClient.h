//------------------------------------------------------------------------------
// The engine's exported C interface (C linkage; the header itself is C++). A host drives the whole engine
// through these functions: it creates the client, gives it its window, asks it to load a pack, steps frames,
// forwards platform events and shuts it down.
//
// One client engine stands behind them, made by QelClient_Init and destroyed
// by QelClient_Shutdown. Every function tolerates a missing engine, manager
// or game by doing nothing and answering false, 0, null or "". Arguments and
// results are integers, floats, zero-terminated texts and opaque pointers;
// nothing throws. Main thread only, and never from inside
// QelClient_RunOneFrame.
//
// The functions of other platforms' hosts (iPhone_, Android_, Wii_) are
// empty here.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIVariable.h"

#include <cstdint>

extern "C"
{

#define QEL_CLIENT_API __attribute__((visibility("default")))

    // Host callbacks. User data is handed back as the last argument.
    typedef void (*QelClient_LogCallback)(int iCategory, const char* pText);
    typedef void (*QelClient_OpenURLCallback)(const char* pURL, const char* pTarget, void* pUserData);
    typedef bool (*QelClient_WakeUpConnectionCallback)(void* pUserData);
    typedef bool (*QelClient_PlayOverlayMovieCallback)(const char* pMovie, void* pUserData);
    typedef void (*QelClient_StopOverlayMovieCallback)(void* pUserData);
    // The event's arguments as script values of the extension interface.
    typedef void (*QelClient_EventHook)(uint8_t iCount, const QelX::AIVariable* pArguments, void* pUserData);
    // The callbacks of other platforms' hosts, which nothing here calls.
    typedef void (*QelClient_HostFunction)(void);

    //------------------------------------------------------------------------------
    // Life cycle and frame
    //------------------------------------------------------------------------------
    QEL_CLIENT_API bool QelClient_Init(const char* pWorkPath);
    // Stand-alone client (type 1) without a loading pack: the pack and its
    // QelClient.cfg, then wait for the pack. Otherwise: the loading pack, which
    // receives the pack and configuration addresses as its start-up environment.
    QEL_CLIENT_API void QelClient_LoadPack(const char* pLoadingPack, const char* pPack, const char* pConfig);
    QEL_CLIENT_API bool QelClient_RunOneFrame(void);
    QEL_CLIENT_API bool QelClient_Stopped(void);
    QEL_CLIENT_API void QelClient_Stop(void);
    QEL_CLIENT_API void QelClient_Shutdown(void);
    QEL_CLIENT_API void QelClient_Pause(bool bPause);
    QEL_CLIENT_API void QelClient_SetClientType(int iType);
    QEL_CLIENT_API void QelClient_DisplayOption(const char* pLoadingPack);
    QEL_CLIENT_API void QelClient_DisplayAbout(const char* pLoadingPack);

    //------------------------------------------------------------------------------
    // Display, options and platform state
    //------------------------------------------------------------------------------
    QEL_CLIENT_API void QelClient_SetGraphicContainer(void* pContainer, int iLeft, int iTop, int iRight,
                                                      int iBottom);
    QEL_CLIENT_API void QelClient_SetInputContainer(void* pContainer, int iLeft, int iTop, int iRight,
                                                    int iBottom);
    QEL_CLIENT_API void QelClient_SetFullscreen(bool bFullScreen);
    QEL_CLIENT_API bool QelClient_IsFullScreen(void);
    // iOption is one bit value of the option table (1, 2, 4, ... 2048).
    QEL_CLIENT_API void QelClient_SetOption(int iOption, int iValue);
    QEL_CLIENT_API void QelClient_SetGameOption(int iOption, float fValue);
    QEL_CLIENT_API void QelClient_SetAudioDisabled(void);
    QEL_CLIENT_API bool QelClient_OnGraphicContextLost(void);
    QEL_CLIENT_API bool QelClient_GetWakeLock(void);
    QEL_CLIENT_API void QelClient_SetLogCallbacks(QelClient_LogCallback pMessage,
                                                  QelClient_LogCallback pWarning,
                                                  QelClient_LogCallback pError);

    //------------------------------------------------------------------------------
    // Host callbacks
    //------------------------------------------------------------------------------
    QEL_CLIENT_API void QelClient_SetOpenURLCallback(QelClient_OpenURLCallback pCallback, void* pUserData);
    QEL_CLIENT_API void QelClient_SetWakeUpConnectionCallback(QelClient_WakeUpConnectionCallback pCallback,
                                                              void* pUserData);
    QEL_CLIENT_API void QelClient_SetPlayOverlayMovieCallback(QelClient_PlayOverlayMovieCallback pCallback,
                                                              void* pUserData);
    QEL_CLIENT_API void QelClient_SetStopOverlayMovieCallback(QelClient_StopOverlayMovieCallback pCallback,
                                                              void* pUserData);
    QEL_CLIENT_API void QelClient_OnOverlayMovieStopped(void);

    //------------------------------------------------------------------------------
    // Events into the game
    //------------------------------------------------------------------------------
    // Numbers, strings and booleans only.
    QEL_CLIENT_API bool QelClient_SendEventToCurrentUser(const char* pModel, const char* pHandler,
                                                         uint8_t iCount, const QelX::AIVariable* pArguments);
    QEL_CLIENT_API bool QelClient_InstallCurrentUserEventHook(const char* pModel, const char* pHandler,
                                                              QelClient_EventHook pHook, void* pUserData);
    QEL_CLIENT_API bool QelClient_UninstallCurrentUserEventHook(const char* pModel, const char* pHandler);
    QEL_CLIENT_API bool QelClient_CallHUDAction(const char* pAction, uint16_t iCount,
                                                const char** pArguments);
    QEL_CLIENT_API bool QelClient_FlushEvents(void);

    //------------------------------------------------------------------------------
    // Virtual keyboard
    //------------------------------------------------------------------------------
    QEL_CLIENT_API bool QelClient_IsVirtualKeyboardNeeded(void);
    QEL_CLIENT_API const char* QelClient_GetVirtualKeyboardText(void);
    QEL_CLIENT_API void QelClient_OnVirtualKeyboardTextChanged(const char* pText);
    QEL_CLIENT_API void QelClient_OnVirtualKeyboardValidate(void);

    //------------------------------------------------------------------------------
    // Pixel maps. Coordinates are not checked: x below the width, y below the
    // height.
    //------------------------------------------------------------------------------
    // A handle with a reference added, or null.
    QEL_CLIENT_API void* QelClient_GetPixelMapHandle(const char* pName);
    QEL_CLIENT_API unsigned QelClient_GetPixelMapWidth(void* pHandle);
    QEL_CLIENT_API unsigned QelClient_GetPixelMapHeight(void* pHandle);
    QEL_CLIENT_API bool QelClient_LockPixelMap(void* pHandle);
    QEL_CLIENT_API void QelClient_UnlockPixelMap(void* pHandle);
    QEL_CLIENT_API void QelClient_GetPixelMapPixel(void* pHandle, uint16_t iX, uint16_t iY, uint8_t* pC1,
                                                   uint8_t* pC2, uint8_t* pC3, uint8_t* pC4);
    QEL_CLIENT_API void QelClient_SetPixelMapPixel(void* pHandle, uint16_t iX, uint16_t iY, uint8_t iC1,
                                                   uint8_t iC2, uint8_t iC3, uint8_t iC4);

    //------------------------------------------------------------------------------
    // Other platforms' hosts: empty here
    //------------------------------------------------------------------------------
    QEL_CLIENT_API void QelClient_iPhone_OnMouseMoved(float fX, float fY);
    QEL_CLIENT_API void QelClient_iPhone_OnMouseButtonPressed(float fX, float fY);
    QEL_CLIENT_API void QelClient_iPhone_OnMouseButtonReleased(float fX, float fY);
    QEL_CLIENT_API void QelClient_iPhone_OnDeviceMoved(float fX, float fY, float fZ);
    QEL_CLIENT_API bool QelClient_iPhone_IsMultiTouchEnabled(void);
    QEL_CLIENT_API void QelClient_iPhone_OnTouchesChanged(unsigned iCount, const float* pPositions);
    QEL_CLIENT_API void QelClient_Android_SetSoundDeviceInitializeCallback(QelClient_HostFunction pCallback,
                                                                           void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundDeviceShutdownCallback(QelClient_HostFunction pCallback,
                                                                         void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundLoadCallback(QelClient_HostFunction pCallback,
                                                               void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundUnloadCallback(QelClient_HostFunction pCallback,
                                                                 void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundPlayCallback(QelClient_HostFunction pCallback,
                                                               void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundPauseCallback(QelClient_HostFunction pCallback,
                                                                void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundResumeCallback(QelClient_HostFunction pCallback,
                                                                 void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundStopCallback(QelClient_HostFunction pCallback,
                                                               void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundSetVolumeCallback(QelClient_HostFunction pCallback,
                                                                    void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundSetPitchCallback(QelClient_HostFunction pCallback,
                                                                   void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetSoundSetLoopingCallback(QelClient_HostFunction pCallback,
                                                                     void* pUserData);
    QEL_CLIENT_API void QelClient_Android_InitializeSoundDevice(void);
    QEL_CLIENT_API void QelClient_Android_ShutdownSoundDevice(void);
    QEL_CLIENT_API void QelClient_Android_SetVibrateCallback(QelClient_HostFunction pCallback,
                                                             void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetEnableLocationCallback(QelClient_HostFunction pCallback,
                                                                    void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetEnableHeadingCallback(QelClient_HostFunction pCallback,
                                                                   void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetLocationSupported(bool bSupported);
    QEL_CLIENT_API void QelClient_Android_SetHeadingSupported(bool bSupported);
    QEL_CLIENT_API void QelClient_Android_SetDeviceName(const char* pName);
    QEL_CLIENT_API void QelClient_Android_SetDeviceModel(const char* pModel);
    QEL_CLIENT_API void QelClient_Android_SetDeviceIPAddress(const char* pAddress);
    QEL_CLIENT_API void QelClient_Android_SetDeviceUUID(const char* pUUID);
    QEL_CLIENT_API void QelClient_Android_SetSystemLanguage(const char* pLanguage);
    QEL_CLIENT_API void QelClient_Android_UpdateLocation(float fLatitude, float fLongitude, float fAltitude,
                                                         float fAccuracy);
    QEL_CLIENT_API void QelClient_Android_UpdateHeading(float fMagneticHeading, float fTrueHeading);
    QEL_CLIENT_API void QelClient_Android_OnKeyboardKeyPressed(int iKey, int iCharacter);
    QEL_CLIENT_API void QelClient_Android_OnKeyboardKeyReleased(int iKey, int iCharacter);
    QEL_CLIENT_API void
    QelClient_Android_SetCameraDeviceCaptureStartCallback(QelClient_HostFunction pCallback, void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetCameraDeviceCaptureStopCallback(QelClient_HostFunction pCallback,
                                                                             void* pUserData);
    QEL_CLIENT_API void QelClient_Android_SetCameraDeviceCapturedImage(uint16_t iWidth, uint16_t iHeight,
                                                                       const uint8_t* pPixels);
    QEL_CLIENT_API void QelClient_Android_SetCameraDeviceCount(uint8_t iCount);
    QEL_CLIENT_API void QelClient_Android_SetCameraDeviceName(uint8_t iIndex, const char* pName);
    QEL_CLIENT_API void QelClient_Wii_SetHomeButtonCallback(QelClient_HostFunction pCallback,
                                                            void* pUserData);

} // extern "C"

namespace Torvane
{
namespace ClientCore
{
class ClientEngine;
// The engine behind the functions, null before QelClient_Init and after
// QelClient_Shutdown; for the engine's own code and its tests.
ClientEngine* GetQelClientEngine();
} // namespace ClientCore
} // namespace Torvane
