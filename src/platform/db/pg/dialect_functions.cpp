#include "platform/db/pg/dialect_functions.h"

#include "platform/db/backend.h"

namespace db::pg {

namespace {

// One statement per entry; run in order.
const char* const kStatements[] = {
    // TO_CHAR without a format: the shortest decimal, no leading zero (Oracle writes .5).
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(n numeric) RETURNS text
       LANGUAGE sql IMMUTABLE AS
       $$SELECT regexp_replace(trim_scale(n)::text, '^(-?)0\.', '\1.')$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(n double precision) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT public.ora_to_char(n::numeric)$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(s text) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT s$$)",
    // Raises an Oracle error (its text starts with ORA-nnnnn) from SQL.
    R"(CREATE OR REPLACE FUNCTION public.ora_raise(msg text) RETURNS text
       LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION USING MESSAGE = msg; END$$)",
    // An Oracle date model in PostgreSQL's terms: RR is YY (to_char writes the same two
    // digits), and a leading FM, which holds for the whole model in Oracle, is written before
    // every element, as PostgreSQL takes it for one element only.
    R"(CREATE OR REPLACE FUNCTION public.ora_date_model(fmt text) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT regexp_replace(regexp_replace(CASE WHEN fmt ~* 'fm'
         THEN regexp_replace(regexp_replace(fmt, 'fm', '', 'gi'),
           '(yyyy|rrrr|yyy|yy|rr|month|mon|mm|ddd|dd|day|dy|hh24|hh12|hh|mi|sssss|ss|iw|ww|d|w|q|j)',
           'FM\1', 'gi')
         ELSE fmt END, 'rrrr', 'YYYY', 'gi'), 'rr', 'YY', 'gi')$$)",
    // A date as text without a format: the session's NLS date format (set by the plant's
    // SET_NLS_PARAMETERS), else Oracle's default.
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(d timestamp) RETURNS text
       LANGUAGE sql STABLE AS $$SELECT to_char(d, public.ora_date_model(COALESCE(NULLIF(
         current_setting('pesagem.nls_date_format', true), ''), 'DD-MON-RR')))$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(d timestamp, fmt text) RETURNS text
       LANGUAGE sql STABLE AS $$SELECT to_char(d, public.ora_date_model(fmt))$$)",
    // TO_DATE with a model: what the text leaves out is Oracle's default (this year, this
    // month, day 1, midnight); YY is in this century, RR in the nearest one.
    R"(CREATE OR REPLACE FUNCTION public.ora_to_date(s text, fmt text) RETURNS timestamp
       LANGUAGE plpgsql STABLE AS $$
       DECLARE
         f text := upper(regexp_replace(fmt, '"[^"]*"', '', 'g'));
         t timestamp;
         y int;
         m int;
         cy int := extract(year FROM localtimestamp)::int;
       BEGIN
         IF s IS NULL OR s = '' OR fmt IS NULL THEN RETURN NULL; END IF;
         t := to_timestamp(s, public.ora_date_model(fmt))::timestamp;
         y := extract(year FROM t)::int;
         m := extract(month FROM t)::int;
         IF f !~ '(Y|RR)' THEN
           y := cy;
         ELSIF f ~ 'RR' AND f !~ 'RRRR' THEN
           y := y % 100 + cy / 100 * 100;
           IF cy % 100 < 50 AND y % 100 >= 50 THEN y := y - 100; END IF;
           IF cy % 100 >= 50 AND y % 100 < 50 THEN y := y + 100; END IF;
         ELSIF f !~ 'YYY' THEN
           y := y % 100 + cy / 100 * 100;
         END IF;
         IF f !~ '(MM|MON|RM|DDD)' THEN m := extract(month FROM localtimestamp)::int; END IF;
         RETURN make_timestamp(y, m, extract(day FROM t)::int, extract(hour FROM t)::int,
                               extract(minute FROM t)::int, floor(extract(second FROM t)));
       END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_to_date(d timestamp, fmt text) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT d$$)",
    // TO_DATE without a model reads the session's NLS date format; the engine's own date text
    // (how a bound date arrives) is taken as it is.
    R"(CREATE OR REPLACE FUNCTION public.ora_to_date(s text) RETURNS timestamp
       LANGUAGE sql STABLE AS $$SELECT CASE
         WHEN s ~ '^\d{4}-\d\d-\d\d( \d\d:\d\d(:\d\d(\.\d+)?)?)?$' THEN s::timestamp(0)
         ELSE public.ora_to_date(s, COALESCE(NULLIF(
           current_setting('pesagem.nls_date_format', true), ''), 'DD-MON-RR')) END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_to_date(d timestamp) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT d$$)",
    // A text compared with a column: read as a date (by the session's NLS date format) when the
    // column is one, as Oracle converts it; otherwise the text, or the number it is.
    R"(CREATE OR REPLACE FUNCTION public.ora_date_or_text(c timestamp, s text) RETURNS timestamp
       LANGUAGE sql STABLE AS $$SELECT public.ora_to_date(s)$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_date_or_text(c text, s text) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT s$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_date_or_text(c numeric, s text) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT s::numeric$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_date_or_text(c double precision, s text)
       RETURNS double precision LANGUAGE sql IMMUTABLE AS $$SELECT s::double precision$$)",
    // Number format models; D and G come from the NLS argument, never the server's locale.
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(n numeric, fmt text, nls text DEFAULT NULL)
       RETURNS text LANGUAGE plpgsql IMMUTABLE SET lc_numeric TO 'C' AS $$
       DECLARE
         s text := to_char(n, fmt);
         m text[] := regexp_match(nls, '=\s*''(.)(.)''');
       BEGIN
         IF strpos(s, '#') > 0 THEN
           RETURN repeat('#', length(s));  -- overflow: Oracle fills the sign's place too
         END IF;
         IF m IS NOT NULL AND s IS NOT NULL THEN
           s := translate(s, '.,', m[1] || m[2]);
         END IF;
         RETURN NULLIF(s, '');
       END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(n double precision, fmt text, nls text DEFAULT NULL)
       RETURNS text LANGUAGE sql IMMUTABLE AS $$SELECT public.ora_to_char(n::numeric, fmt, nls)$$)",
    // TRUNC and ROUND of a date: to the day, or to the unit of a format. Weeks start on
    // Sunday (D, DY, DAY), on Monday (IW), on the weekday of 1 January (WW) or of the first of
    // the month (W).
    R"(CREATE OR REPLACE FUNCTION public.ora_trunc(d timestamp, fmt text DEFAULT 'DD') RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE
         WHEN upper(fmt) IN ('DD', 'DDD', 'J') THEN date_trunc('day', d)
         WHEN upper(fmt) IN ('MM', 'MON', 'MONTH', 'RM') THEN date_trunc('month', d)
         WHEN upper(fmt) IN ('YYYY', 'SYYYY', 'YEAR', 'SYEAR', 'YYY', 'YY', 'Y')
           THEN date_trunc('year', d)
         WHEN upper(fmt) = 'Q' THEN date_trunc('quarter', d)
         WHEN upper(fmt) = 'IW' THEN date_trunc('week', d)
         WHEN upper(fmt) = 'WW' THEN date_trunc('day', d)
           - make_interval(days => (extract(doy FROM d)::int - 1) % 7)
         WHEN upper(fmt) = 'W' THEN date_trunc('day', d)
           - make_interval(days => (extract(day FROM d)::int - 1) % 7)
         WHEN upper(fmt) IN ('D', 'DY', 'DAY') THEN date_trunc('day', d)
           - make_interval(days => extract(dow FROM d)::int)
         WHEN upper(fmt) IN ('IYYY', 'IYY', 'IY', 'I')
           THEN date_trunc('week', make_date(extract(isoyear FROM d)::int, 1, 4))::timestamp
         WHEN upper(fmt) IN ('CC', 'SCC')
           THEN make_timestamp((extract(year FROM d)::int - 1) / 100 * 100 + 1, 1, 1, 0, 0, 0)
         WHEN upper(fmt) IN ('HH', 'HH12', 'HH24') THEN date_trunc('hour', d)
         WHEN upper(fmt) = 'MI' THEN date_trunc('minute', d)
         ELSE public.ora_raise('ORA-01899: bad precision specifier')::timestamp END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_trunc(n numeric) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT trunc(n)$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_trunc(n double precision) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT trunc(n::numeric)$$)",
    // ROUND of a date: a month rounds up from the 16th, a quarter from the 16th of its second
    // month, a year from July, a week from its fourth day at noon.
    R"(CREATE OR REPLACE FUNCTION public.ora_round(d timestamp, fmt text) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE
         WHEN upper(fmt) IN ('MM', 'MON', 'MONTH', 'RM') THEN date_trunc('month', d)
           + CASE WHEN extract(day FROM d) >= 16 THEN interval '1 month' ELSE interval '0' END
         WHEN upper(fmt) IN ('YYYY', 'SYYYY', 'YEAR', 'SYEAR', 'YYY', 'YY', 'Y')
           THEN date_trunc('year', d)
           + CASE WHEN extract(month FROM d) >= 7 THEN interval '1 year' ELSE interval '0' END
         WHEN upper(fmt) = 'Q' THEN date_trunc('quarter', d)
           + CASE WHEN d >= date_trunc('quarter', d) + interval '1 month 15 days'
                  THEN interval '3 months' ELSE interval '0' END
         WHEN upper(fmt) IN ('IW', 'WW', 'W', 'D', 'DY', 'DAY')
           THEN public.ora_trunc(d + interval '3 days 12 hours', fmt)
         WHEN upper(fmt) IN ('DD', 'DDD', 'J', 'HH', 'HH12', 'HH24', 'MI')
           THEN public.ora_trunc(d + CASE upper(fmt)
             WHEN 'MI' THEN interval '30 seconds' WHEN 'HH' THEN interval '30 minutes'
             WHEN 'HH12' THEN interval '30 minutes' WHEN 'HH24' THEN interval '30 minutes'
             ELSE interval '12 hours' END, fmt)
         ELSE public.ora_raise('ORA-01899: bad precision specifier')::timestamp END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_round(d timestamp) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT date_trunc('day', d + interval '12 hours')$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_round(n numeric) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT round(n)$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_round(n double precision) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT round(n::numeric)$$)",
    // ADD_MONTHS: from the last day of a month to the last day of the other; the time stays.
    R"(CREATE OR REPLACE FUNCTION public.ora_add_months(d timestamp, n int) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE
         WHEN d::date = (date_trunc('month', d) + interval '1 month - 1 day')::date
         THEN date_trunc('month', d + make_interval(months => n)) + interval '1 month - 1 day'
              + (d - date_trunc('day', d))
         ELSE d + make_interval(months => n) END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_last_day(d timestamp) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT date_trunc('month', d) + interval '1 month - 1 day'
         + (d - date_trunc('day', d))$$)",
    // Every difference passes through ora_days: a date minus a date becomes a number of days,
    // anything else stays what it is.
    R"(CREATE OR REPLACE FUNCTION public.ora_days(i interval) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT trim_scale(extract(epoch FROM i) / 86400)$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x smallint) RETURNS smallint
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x integer) RETURNS integer
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x bigint) RETURNS bigint
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x numeric) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x real) RETURNS real
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x double precision) RETURNS double precision
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x timestamp) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_days(x date) RETURNS date
       LANGUAGE sql IMMUTABLE AS $$SELECT x$$)",
    // SUBSTR: position 0 is 1, a negative position counts from the end, position and length
    // are cut to whole numbers, a null length or an empty result is null.
    R"(DROP FUNCTION IF EXISTS public.ora_substr(text, int, int))",
    R"(CREATE OR REPLACE FUNCTION public.ora_substr(s text, p numeric, l numeric) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE
         WHEN s IS NULL OR p IS NULL OR l IS NULL OR trunc(l) < 1 THEN NULL
         WHEN trunc(p) < 0 AND -trunc(p) > length(s) THEN NULL
         ELSE NULLIF(substr(s, CASE WHEN trunc(p) = 0 THEN 1 WHEN trunc(p) < 0
                                    THEN length(s) + trunc(p)::int + 1 ELSE trunc(p)::int END,
                            LEAST(trunc(l), length(s) + 1)::int), '') END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_substr(s text, p numeric) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT public.ora_substr(s, p, (length(s) + 1)::numeric)$$)",
    // GREATEST and LEAST compare as the first argument's type: text when it is text.
    R"(CREATE OR REPLACE FUNCTION public.ora_greatest(VARIADIC v text[]) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE WHEN array_position(v, NULL) IS NOT NULL
         THEN NULL ELSE (SELECT max(x COLLATE "C") FROM unnest(v) x) END$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_least(VARIADIC v text[]) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE WHEN array_position(v, NULL) IS NOT NULL
         THEN NULL ELSE (SELECT min(x COLLATE "C") FROM unnest(v) x) END$$)",
    // A date plus or minus a number of days.
    R"(CREATE OR REPLACE FUNCTION public.ora_add_days(d timestamp, n numeric) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT d + make_interval(secs => round(n * 86400))$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_add_days(n numeric, d timestamp) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT d + make_interval(secs => round(n * 86400))$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_sub_days(d timestamp, n numeric) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT d - make_interval(secs => round(n * 86400))$$)",
    R"(DO $$BEGIN
         IF NOT EXISTS (SELECT 1 FROM pg_operator o JOIN pg_namespace s ON s.oid = o.oprnamespace
                        WHERE s.nspname = 'public' AND o.oprname = '+'
                          AND o.oprleft = 'timestamp'::regtype AND o.oprright = 'numeric'::regtype) THEN
           CREATE OPERATOR public.+ (LEFTARG = timestamp, RIGHTARG = numeric,
                                     FUNCTION = public.ora_add_days);
           CREATE OPERATOR public.+ (LEFTARG = numeric, RIGHTARG = timestamp,
                                     FUNCTION = public.ora_add_days);
           CREATE OPERATOR public.- (LEFTARG = timestamp, RIGHTARG = numeric,
                                     FUNCTION = public.ora_sub_days);
         END IF;
       END$$)",
};

}  // namespace

void installDialectFunctions(Backend& backend) {
    for (const char* sql : kStatements) backend.execNative(QString::fromUtf8(sql), {});
}

}  // namespace db::pg
