#!/usr/bin/env bash
# The local demo portal: the web server and the SMTP server that play the agencies of the demo
# agency database, on loopback only.
#
#   scripts/demo-portal.sh terminal DB.mfd   runs the checked agencies of DB.mfd with hirelark-submit
#                                            against the portal, then shows what arrived
#   scripts/demo-portal.sh window DB.mfd     opens DB.mfd in the Hirelark window (needs a display;
#                                            otherwise runs as terminal) while the portal runs
#   scripts/demo-portal.sh serve DB.mfd      runs the portal until Ctrl-C
#
# Ports and the SMTP login are those the database was built for (demo-portal.env beside it; the
# build's HIRELARK_DEMO_PORT and HIRELARK_DEMO_SMTP_PORT). What arrives is recorded as JSON in
# <folder of DB.mfd>/portal-data (web/ and mail/) and listed at http://127.0.0.1:PORT/received.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
    echo "Usage: scripts/demo-portal.sh terminal|window|serve DB.mfd" >&2
    exit 2
}
[ $# -eq 2 ] || usage
mode=$1
db=$2
case "$mode" in terminal | window | serve) ;; *) usage ;; esac
if [ ! -f "$db" ]; then
    echo "demo-portal: the agency database $db does not exist (build it: cmake --build --preset release)" >&2
    exit 1
fi
db=$(cd "$(dirname "$db")" && pwd)/$(basename "$db")
folder=$(dirname "$db")
bin=$root/build/release

HIRELARK_DEMO_PORT=8765
HIRELARK_DEMO_SMTP_PORT=8825
HIRELARK_DEMO_SMTP_USER=demo
HIRELARK_DEMO_SMTP_PASSWORD=demo-secret
if [ -f "$folder/demo-portal.env" ]; then
    # shellcheck disable=SC1091
    . "$folder/demo-portal.env"
fi
web_port=$HIRELARK_DEMO_PORT
smtp_port=$HIRELARK_DEMO_SMTP_PORT
data=$folder/portal-data
settings=$folder/demo-settings.ini

for tool in php /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "demo-portal: $tool is missing (scripts/deps.sh installs it)" >&2
        exit 1
    fi
done
if ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
    echo "demo-portal: the Python module aiosmtpd is missing (scripts/deps.sh installs python3-aiosmtpd)" >&2
    exit 1
fi

# True when something accepts connections on 127.0.0.1:$1.
port_answers() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
for port in "$web_port" "$smtp_port"; do
    if port_answers "$port"; then
        echo "demo-portal: port $port on 127.0.0.1 is already in use; stop what uses it or build with" \
            "-DHIRELARK_DEMO_PORT=... -DHIRELARK_DEMO_SMTP_PORT=..." >&2
        exit 1
    fi
done

mkdir -p "$data/web" "$data/mail"
log=$data/portal.log
: >"$log"
pids=()
stop_portal() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap stop_portal EXIT
trap 'exit 130' INT TERM

HIRELARK_PORTAL_DATA=$data php -d enable_post_data_reading=0 -d session.save_path="$data" \
    -S "127.0.0.1:$web_port" -t "$root/demo/portal" "$root/demo/portal/router.php" >>"$log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$root/demo/portal/smtp_server.py" --port "$smtp_port" --dir "$data/mail" \
    --user "$HIRELARK_DEMO_SMTP_USER" --password "$HIRELARK_DEMO_SMTP_PASSWORD" >>"$log" 2>&1 &
pids+=($!)

for _ in $(seq 1 100); do
    if port_answers "$web_port" && port_answers "$smtp_port"; then
        break
    fi
    for pid in "${pids[@]}"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "demo-portal: a portal server did not start; its log:" >&2
            cat "$log" >&2
            exit 1
        fi
    done
    sleep 0.1
done
if ! port_answers "$web_port" || ! port_answers "$smtp_port"; then
    echo "demo-portal: the portal did not answer within 10 seconds; its log is $log" >&2
    exit 1
fi

summary() {
    local web mail
    web=$(find "$data/web" -maxdepth 1 -name '*.json' | wc -l)
    mail=$(find "$data/mail" -maxdepth 1 -name '*.json' | wc -l)
    echo
    echo "The demo portal received $web web submissions and $mail mails so far."
    echo "  list:        http://127.0.0.1:$web_port/received (while the portal runs)"
    echo "  data folder: $data (web/*.json, web/files/, mail/*.eml and *.json)"
}

echo "Demo portal: web http://127.0.0.1:$web_port/  SMTP 127.0.0.1:$smtp_port (login $HIRELARK_DEMO_SMTP_USER)"

run_terminal() {
    local tool=$bin/tools/hirelark-submit
    if [ ! -x "$tool" ]; then
        echo "The terminal submission tool ($tool) is not built yet, so nothing is submitted."
        echo "The portal started and answered on both ports; it stops now."
        return 0
    fi
    echo "Submitting the checked agencies of $db ..."
    local status=0
    "$tool" --settings "$settings" "$db" || status=$?
    echo
    echo "hirelark-submit finished with exit code $status."
    echo "Reports: $folder/reports"
    summary
    return "$status"
}

case "$mode" in
    serve)
        summary
        echo "Press Ctrl-C to stop the portal."
        wait "${pids[0]}"
        ;;
    terminal)
        run_terminal
        ;;
    window)
        if [ ! -x "$bin/src/hirelark" ]; then
            echo "The desktop window ($bin/src/hirelark) is not built; running in the terminal instead."
            run_terminal
        elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "There is no display to show the window on; running in the terminal instead."
            run_terminal
        else
            echo "Opening $db in the Hirelark window; the portal runs until the window closes."
            echo "Settings for the demo: $settings (SMTP 127.0.0.1:$smtp_port with the portal's login)"
            "$bin/src/hirelark" --settings "$settings" "$db" || true
            summary
        fi
        ;;
esac
