/*
 * Holds the eight option labels in eight languages and registers them as the module's string
 * resources. Every table lists ids 1 to 8 in the same order. TABLES pairs each table with its
 * platform::Language and its entry count, and register_string_tables receives the whole set in one
 * call.
 */
#include "nativeengine/engine_strings.h"

#include <iterator>

#include "platform/string_resources.h"

namespace zeltomax {

namespace {

using platform::Language;
using platform::StringResource;
using platform::StringTable;

// Texts in UTF-8, the character set of the hosts' locales here.
constexpr StringResource ENGLISH[] = {
    {1, "Selectivity"},    {2, "Draw value"},     {3, "Aggressiveness"}, {4, "Tablebase depth"},
    {5, "Number of Processors"}, {6, "Max tablebases"}, {7, "Use tablebases"}, {8, "Use nullmove"}};
// An entry's id, not its place in the array, is what ties it to the same option in the other
// languages.
constexpr StringResource GERMAN[] = {
    {1, "Selektivität"}, {2, "Remiswert"}, {3, "Aggressivität"}, {4, "Tablebase-Tiefe"},
    {5, "Anzahl Prozessoren"}, {6, "Max Endspieltabellen"}, {7, "Endspieltabellen verwenden"},
    {8, "Nullzug verwenden"}};
constexpr StringResource FRENCH[] = {
    {1, "Sélectivité"}, {2, "Faiblesse de l'adversaire"}, {3, "Agressivité"}, {4, "Profondeur en finale"},
    {5, "Nombre de processeurs"}, {6, "Max bases de finales"}, {7, "Utiliser bases de finales"},
    {8, "Utiliser coup nul"}};
constexpr StringResource HUNGARIAN[] = {
    {1, "Szelektivitás"}, {2, "Lenézési érték"}, {3, "Aggresszivitás"}, {4, "Táblabázis mélység"},
    {5, "Processzorok száma"}, {6, "Max Táblabázis"}, {7, "Táblabázis mélység"}, {8, "Új lépés bevitele"}};
constexpr StringResource ITALIAN[] = {
    {1, "Selectivity"}, {2, "Valore di patta"}, {3, "Aggressiveness"}, {4, "Tablebase depth"},
    {5, "Number of Processors"}, {6, "Max Tablebase"}, {7, "Usa Tablebase"}, {8, "Usa mossa nulla"}};
constexpr StringResource DUTCH[] = {
    {1, "Selectiviteit"}, {2, "Remise faktor"}, {3, "Aggressiviteit"}, {4, "Tablebase diepte"},
    {5, "Aantal processoren"}, {6, "Max Tablebases"}, {7, "Tablebases gebruiken"}, {8, "Nul zet gebruiken"}};
constexpr StringResource POLISH[] = {
    {1, "Selectivity"}, {2, "Draw value"}, {3, "Aggressiveness"}, {4, "Tablebase depth"},
    {5, "Number of Processors"}, {6, "Max tablebases"}, {7, "Use tablebases"}, {8, "Use nullmove"}};
constexpr StringResource SPANISH[] = {
    {1, "Selectividad"}, {2, "Desprecio"}, {3, "Agresividad"}, {4, "Prof. tablas finales"},
    {5, "Procesadores"}, {6, "Max tablas de finales"}, {7, "Usar tablas de finales"}, {8, "Usar jugada en blanco"}};

// std::size takes each count from its own array, so adding or dropping an entry cannot leave a
// stale count.
constexpr StringTable TABLES[] = {
    {Language::English, ENGLISH, std::size(ENGLISH)},       {Language::German, GERMAN, std::size(GERMAN)},
    {Language::French, FRENCH, std::size(FRENCH)},          {Language::Hungarian, HUNGARIAN, std::size(HUNGARIAN)},
    {Language::Italian, ITALIAN, std::size(ITALIAN)},       {Language::Dutch, DUTCH, std::size(DUTCH)},
    {Language::Polish, POLISH, std::size(POLISH)},          {Language::Spanish, SPANISH, std::size(SPANISH)},
};

}  // namespace

// The tables are constexpr arrays of static storage, so the pointers handed over stay valid for as
// long as the module is loaded.
void RegisterEngineStrings() { platform::register_string_tables(TABLES, std::size(TABLES)); }

}  // namespace zeltomax
