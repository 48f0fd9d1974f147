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
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(d timestamp) RETURNS text
       LANGUAGE sql STABLE AS $$SELECT to_char(d, 'DD/MM/YYYY HH24:MI:SS')$$)",
    // A leading FM holds for the whole model in Oracle, for one element here.
    R"(CREATE OR REPLACE FUNCTION public.ora_to_char(d timestamp, fmt text) RETURNS text
       LANGUAGE sql STABLE AS $$SELECT to_char(d, CASE WHEN fmt ~* '^fm'
         THEN regexp_replace(substr(fmt, 3), '(yyyy|yy|mm|dd|hh24|hh12|hh|mi|ss)', 'FM\1', 'gi')
         ELSE fmt END)$$)",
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
    // TRUNC and ROUND of a date: to the day, or to the unit of a format.
    R"(CREATE OR REPLACE FUNCTION public.ora_trunc(d timestamp, fmt text DEFAULT 'DD') RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT date_trunc(CASE upper(fmt)
         WHEN 'MM' THEN 'month' WHEN 'MONTH' THEN 'month' WHEN 'YYYY' THEN 'year'
         WHEN 'YEAR' THEN 'year' WHEN 'HH' THEN 'hour' WHEN 'HH24' THEN 'hour'
         WHEN 'MI' THEN 'minute' ELSE 'day' END, d)$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_trunc(n numeric) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT trunc(n)$$)",
    R"(CREATE OR REPLACE FUNCTION public.ora_trunc(n double precision) RETURNS numeric
       LANGUAGE sql IMMUTABLE AS $$SELECT trunc(n::numeric)$$)",
    // ROUND of a date: a month rounds up from the 16th, a year from July.
    R"(CREATE OR REPLACE FUNCTION public.ora_round(d timestamp, fmt text) RETURNS timestamp
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE
         WHEN upper(fmt) IN ('MM', 'MON', 'MONTH') THEN date_trunc('month', d)
           + CASE WHEN extract(day FROM d) >= 16 THEN interval '1 month' ELSE interval '0' END
         WHEN upper(fmt) IN ('YYYY', 'YEAR', 'YY') THEN date_trunc('year', d)
           + CASE WHEN extract(month FROM d) >= 7 THEN interval '1 year' ELSE interval '0' END
         ELSE public.ora_trunc(d + CASE upper(fmt)
           WHEN 'MI' THEN interval '30 seconds' WHEN 'HH' THEN interval '30 minutes'
           WHEN 'HH24' THEN interval '30 minutes' ELSE interval '12 hours' END, fmt) END$$)",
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
    // SUBSTR: position 0 is 1, a negative position counts from the end, an empty result is null.
    R"(CREATE OR REPLACE FUNCTION public.ora_substr(s text, p int, l int DEFAULT NULL) RETURNS text
       LANGUAGE sql IMMUTABLE AS $$SELECT CASE
         WHEN s IS NULL OR p IS NULL OR (l IS NOT NULL AND l < 1) THEN NULL
         WHEN p < 0 AND -p > length(s) THEN NULL
         ELSE NULLIF(substr(s, CASE WHEN p = 0 THEN 1 WHEN p < 0 THEN length(s) + p + 1 ELSE p END,
                            COALESCE(l, length(s) + 1)), '') END$$)",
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
