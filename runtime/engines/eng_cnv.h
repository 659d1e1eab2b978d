// EngCnv: the canvas engine (slot 2, opcode 186). Each operation reads its
// operands from the operand stack, calls one canvas operation and writes
// its results through address operands.
//
// Operands are listed in push order: the last one listed lies at the stack
// pointer and is read first. ->p is an address operand that receives a word;
// "text" a StringOperand (n + 5 bytes, no alignment after it).
//
//   OP  CANVAS OPERATION        OPERANDS (push order)
//   0   CnvSetBackColour        colour
//   1   CnvBeep                 -
//   2   CnvSelectFont           face, height, weight index, style
//   3   CnvBeginDraw            slot
//   4   CnvSetTimer             slot, milliseconds
//   5   CnvSetCurrentTimer      milliseconds
//   6   CnvCopyBitmap           destination, source, x, y
//   7   CnvCopyBitmapRect       destination, source, x, y, width, height, sx, sy
//   8   CnvGrabBitmapRect       bitmap, x, y, width, height, dx, dy
//   9   CnvImageHeight          ->p, image address
//   10  CnvImageWidth           ->p, image address
//   11  CnvCapture              slot
//   12  CnvFontMetrics          ->p max width, ->p average width, ->p line height
//   13  CnvCircle               x, y, radius
//   14  CnvGrabBitmap           bitmap, x, y
//   15  CnvCursorPos            ->p x, ->p y
//   16  CnvFreeBitmap           bitmap
//   17  CnvCloseWindow          slot
//   18  CnvTextOut              x, y, width, height, text, mode (n: the text's
//                               length; the count drawn is dropped)
//   19  CnvDrawImage            image SegHandle, x, y, width, height, mode
//   20  CnvPutBitmap            bitmap, x, y
//   21  CnvPutBitmapRect        bitmap, x, y, width, height, sx, sy
//   22  CnvDrawTextBlock        x, y, width, height, text, alignment (the
//                               text's characters are the text record)
//   23  CnvDrawVerticalText     x, y, width, height, text
//   24  CnvEndDraw              -
//   25  CnvKillTimer            slot
//   26  CnvKillCurrentTimer     -
//   27  CnvFillRect             x, y, width, height, colour
//   28  CnvLineTo               x, y
//   29  CnvNewBitmap            ->p bitmap number, width, height
//   30  CnvMessageBox           caption text, message text, severity (the
//                               answer is dropped)
//   31  CnvMoveTo               x, y
//   32  CnvMoveWindow           slot, x, y, width, height
//   33  CnvSetCursor            cursor number
//   34  CnvOpenWindow           ->p slot, x, y, width, height, parent, flags
//   35  CnvSetCaretPos          x, y
//   36  CnvPopPen               -
//   37  CnvReleaseCapture       -
//   38  CnvPlaceWindow          slot, x, y, width, height, mode
//   39  CnvPushPen              -
//   40  CnvCaret                mode
//   41  CnvWorkAreaSize         ->p width, ->p height
//   42  CnvScrollRect           dx, dy, left, top, right, bottom
//   43  CnvScrollBitmap         bitmap, dx, dy
//   44  CnvTextWidth            ->p width, text
//   45  CnvSetPen               colour
//   46  nothing                 one word, dropped
//   47  CnvSetPixel             x, y, colour
//   48  CnvShow                 slot, mode
//   49  CnvSetTextColour        colour, background colour
//   50  CnvSetTextColour        colour (background -1: transparent)
//
// An operation above 50 consumes nothing. Operands past the stack's end
// (error 530) or a result or image address outside the runtime's memory
// (error 529) make the operation do nothing; an operation that makes a
// window or bitmap checks its result address before it makes anything.
#pragma once

#include <cstdint>

std::uint32_t EngCnv(std::uint32_t operation, std::uint32_t sp);
// Stores EngCnv in its engine slot.
void InstallEngCnv();
