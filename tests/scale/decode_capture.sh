#!/bin/sh
# pesagem scale decode on a Mettler Toledo continuous-output capture, with a station whose
# parameters say so: the expected weights and stability come out, one line per frame.
set -eu
pesagem=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export PESAGEM_ROLE_PASSWORD=capture-test XDG_RUNTIME_DIR="$dir"
"$pesagem" db init "$dir/plant.db" >/dev/null
"$pesagem" db sql "$dir/plant.db" \
  "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, PORTA, INICIO_STRING, POSICOES_PESO, TAMANHO_STRING, NUMERO_DECIMAIS, UTILIZA_ESTABILIZACAO_BALANCA, QUANTIDADE_VERIFICACAO_PESO) VALUES (1, 1, 'TOLEDO01', 'COM1', 2, 4, 6, 1, 0, 2)" \
  "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, ID_PARAMETRO_BALANCA, PADRAO, TAMANHO_BUFFER, COMUNICACAO) VALUES (1, 1, 1, 16, 'S')" >/dev/null
frame() { printf '\0024p %s000000\r' "$1"; }
{ frame 002150; frame 002480; frame 002480; printf 'xx\n'; frame 002480; frame 002480; } > "$dir/capture"
"$pesagem" scale decode --db "$dir/plant.db" --station toledo01 --chunk 5 < "$dir/capture" > "$dir/out"
printf 'processed\t215.0\tunstable\nprocessed\t248.0\tunstable\nprocessed\t248.0\tunstable\nprocessed\t248.0\tstable\nprocessed\t248.0\tstable\n' > "$dir/expected"
diff "$dir/expected" "$dir/out"

# A scale restarting mid-frame sends a start character inside a stable frame's weight: that frame
# is skipped, and the swinging weight before it is not reported as stable.
"$pesagem" db sql "$dir/plant.db" \
  "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, PORTA, INICIO_STRING, POSICOES_PESO, TAMANHO_STRING, NUMERO_DECIMAIS, UTILIZA_ESTABILIZACAO_BALANCA, POSICOES_ESTAB, CARACTER_ESTAB, QUANTIDADE_VERIFICACAO_PESO) VALUES (2, 1, 'RESTART01', 'COM1', 2, 3, 7, 1, 1, 2, 'E', 3)" \
  "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, ID_PARAMETRO_BALANCA, PADRAO, TAMANHO_BUFFER, COMUNICACAO) VALUES (2, 2, 1, 12, 'S')" >/dev/null
{ printf '\002 M0001269  \r'; printf '\002 E000\002270  \r'; printf '\002 E0001285  \r'; } > "$dir/restart"
"$pesagem" scale decode --db "$dir/plant.db" --station restart01 --chunk 4 < "$dir/restart" > "$dir/out2"
printf 'processed\t126.9\tunstable\nskipped\t126.9\tunstable\nprocessed\t128.5\tstable\n' > "$dir/expected2"
diff "$dir/expected2" "$dir/out2"
