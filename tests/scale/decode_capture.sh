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
