/*
 * Resets the whole record, Extra included, to its member initialisers, then takes the three
 * reserved texts from the text table.
 */
#include "project/preferences.h"

#include "platform/text_table.h"

namespace arv {

void setDefaultPreferences(Preferences& preferences) {
    preferences = Preferences{};
    preferences.ReservedText1 = text(TextPreferencesReserved1);
    preferences.ReservedText2 = text(TextPreferencesReserved2);
    preferences.ReservedText3 = text(TextPreferencesReserved3);
}

}  // namespace arv
