/*
 * Holds the one shared instance of each event record.
 */
#include "platform/input/event_records.h"

WndKeyStateRecord WndKeyState;
WndKeyEventRecord WndKeyEvent;
WndPointerEventRecord WndPointerEvent;
std::uint32_t WndLastMessage[3] = {};
