#pragma once

// Tables of a SQLite plant database that hold what Oracle keeps in its dictionary. They are
// created on first use (a sequence, routine, setting or role being defined).
namespace db::sqlite {

inline constexpr const char* kSequenceTableDdl =
    "CREATE TABLE IF NOT EXISTS \"ORA$SEQUENCE\"(NAME TEXT PRIMARY KEY, VALUE INTEGER NOT NULL, "
    "INCREMENT INTEGER NOT NULL, MINVALUE INTEGER, MAXVALUE INTEGER)";
inline constexpr const char* kRoutineTableDdl =
    "CREATE TABLE IF NOT EXISTS \"ORA$ROUTINE\"(NAME TEXT PRIMARY KEY, KIND TEXT NOT NULL, "
    "PARAMS TEXT NOT NULL, BODY TEXT NOT NULL)";
inline constexpr const char* kSettingTableDdl =
    "CREATE TABLE IF NOT EXISTS \"ORA$SETTING\"(NAME TEXT PRIMARY KEY, VALUE TEXT)";
inline constexpr const char* kRoleTableDdl =
    "CREATE TABLE IF NOT EXISTS \"ORA$ROLE\"(NAME TEXT PRIMARY KEY, SALT TEXT NOT NULL, "
    "HASH TEXT NOT NULL)";

// Setting names of ORA$SETTING.
inline constexpr const char* kClockOffsetSetting = "CLOCK_OFFSET";  // seconds added to SYSDATE
inline constexpr const char* kUserSetting = "USER";                 // what USER returns

}  // namespace db::sqlite
