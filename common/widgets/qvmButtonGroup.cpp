/*
 * Four colour setters share one helper that stores the value and asks for a repaint.
 */
#include "common/widgets/qvmButtonGroup.h"

void TqvmButtonGroup::setColor(quint32& field, quint32 value)
{
    // Setting an equal colour neither counts a repaint nor calls update().
    if (field == value)
        return;
    field = value;
    ++repaints_;
    update();
}

void TqvmButtonGroup::SetColorNormal(quint32 value) { setColor(FColorNormal, value); }
void TqvmButtonGroup::SetColorHot(quint32 value) { setColor(FColorHot, value); }
void TqvmButtonGroup::SetColorDown(quint32 value) { setColor(FColorDown, value); }
void TqvmButtonGroup::SetColorSelected(quint32 value) { setColor(FColorSelected, value); }
