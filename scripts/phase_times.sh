# Sourced by scripts/setup and scripts/test. `phase NAME command...` runs the command and notes how
# long it took; the script that opened the notes prints them when it exits, after a failure too
# (the failed phase marked), so every run shows where its time went.
if [ -z "${VELLUMO_PHASE_NOTES:-}" ]; then
  VELLUMO_PHASE_NOTES=$(mktemp)
  export VELLUMO_PHASE_NOTES
  phase_notes_owner=yes
fi
phase_name=
phase_started=0

phase_note() {
  printf '  %-34s %6d s\n' "$1" "$2" >> "$VELLUMO_PHASE_NOTES"
}

phase() {
  phase_name=$1
  phase_started=$SECONDS
  shift
  "$@"
  phase_note "$phase_name" $((SECONDS - phase_started))
  phase_name=
}

phase_exit() {
  [ -z "$phase_name" ] || phase_note "$phase_name (failed)" $((SECONDS - phase_started))
  if [ "${phase_notes_owner:-}" = yes ]; then
    echo "Time by phase:"
    cat "$VELLUMO_PHASE_NOTES"
    printf '  %-34s %6d s\n' "total" "$SECONDS"
    rm -f "$VELLUMO_PHASE_NOTES"
  fi
}
trap phase_exit EXIT
