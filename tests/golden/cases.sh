# SPDX-License-Identifier: Apache-2.0
# The golden cases: each `golden NAME [SANDBOX OPTIONS] -- ZELKVIEW ARGS` runs the
# real binary on the fixed database and compares everything it printed and its
# exit status with expected/NAME.txt.  Sandbox options: --as UID (run as that
# uid), --helper-answer TEXT (what the panel helper prints).  --no-host marks
# a case that ends before zelkview checks for the host's user namespace, so
# that it also runs in the user namespace golden.sh takes without root.
#
# The database: zv-gendb --seed 1 --end 1765886400 (200 containers, 3 days of
# one-minute samples ending 2025-12-16 12:00 UTC), read with TZ=UTC.

day=(--from "2025-12-15 12:00" --to "2025-12-16 12:00")

# Usage summaries: default columns and order, filters, another order key.
golden summary -- "${day[@]}" --limit 5
golden summary_show_all -- "${day[@]}" --limit 3 --show-all --compat v2
golden by_usage -- "${day[@]}" --by-usage cpu,pmem --percentage 80 --limit 5 \
  --show-columns ID,aCPU,uCPU,mCPU,lCPU,CPUf,aPMem,uPMem,lPMem,PMemF
golden by_fault -- "${day[@]}" --by-fault any --threshold 500 --order-by epf --limit 5 \
  --show-columns ID,EPf,VMemF,PMemF,NprocF,IOf,IOPSf,CPUf
golden by_fault_case -- "${day[@]}" --by-fault VMemF,Nproc --threshold 800 --order-by NPROCF \
  --limit 4 --show-columns ID,VMemF,NprocF
golden summary_csv -- "${day[@]}" --by-usage IO --percentage 60 --csv --show-columns ID,aIO,uIO,mIO,lIO,IOf
golden summary_json -- "${day[@]}" --by-fault iops --threshold 2000 --json \
  --show-columns ID,aIOPS,uIOPS,mIOPS,lIOPS,IOPSf

# Time series over raw samples only (40 minutes, no whole hour inside).
golden series -- --id 1101 --from "2025-12-16 11:15" --to "2025-12-16 11:55" --time-unit 5m
golden series_filters -- --id 1022 --from "2025-12-16 11:15" --to "2025-12-16 11:55" \
  --time-unit 5m --by-usage vmem --percentage 85 --by-fault CPU \
  --show-columns From,To,aCPU,CPUf,aVMem,uVMem,lVMem
golden series_csv -- --id 1101 --from "2025-12-16 11:15" --to "2025-12-16 11:55" --time-unit 10m \
  --show-columns From,To,aCPU,uCPU,lCPU,CPUf,aPMem,lPMem,aIO,lIO --csv
golden series_json -- --id 1101 --from "2025-12-16 11:15" --to "2025-12-16 11:55" --time-unit 20m \
  --show-columns From,To,aCPU,uCPU,lCPU,CPUf,aPMem,lPMem,aIO,lIO --json
golden series_user --as 1013 -- --from "2025-12-16 11:15" --to "2025-12-16 11:55" --time-unit 10m \
  --show-columns From,To,aCPU,aEP,aNproc,aIOPS

# Quellor history.
golden quell -- --dbquell --from "2025-12-16 11:50" --to "2025-12-16 12:00" --limit 8
golden quell_user -- --dbquell --id 1130 --from "2025-12-16 11:00" --to "2025-12-16 12:00" \
  --format ts,cpu,lcpu,read,lread,write,lwrite,restrict
golden quell_csv -- --dbquell --id 1130 --from "2025-12-16 11:30" --to "2025-12-16 12:00" --csv
golden quell_json -- --dbquell --id 1130 --from "2025-12-16 11:40" --to "2025-12-16 12:00" --json

# Exports as the rows arrive, and those whose rows are ordered or filled
# after the statement: every container of the summary (past the CSV
# buffer), a filtered time series, every server's summary and Quellor
# records, a summary ordered by a column of the raw samples, a sorted
# Quellor report.
golden summary_all_csv -- "${day[@]}" --limit 0 --csv \
  --show-columns ID,aCPU,mCPU,lCPU,CPUf,aPMem,lPMem,PMemF,aIO
golden series_filters_json -- --id 1022 --from "2025-12-16 11:15" --to "2025-12-16 11:55" \
  --time-unit 5m --by-usage vmem --percentage 85 --by-fault CPU \
  --show-columns From,To,aCPU,CPUf,aVMem,uVMem,lVMem --json
golden all_servers_json -- --all-servers "${day[@]}" --limit 3 --json --show-columns ID,aCPU,CPUf
golden quell_all_servers_csv -- --dbquell --all-servers --from "2025-12-16 11:55" \
  --to "2025-12-16 12:00" --limit 5 --csv
golden summary_raw_order_json -- "${day[@]}" --show-columns ID,aCPU,pCPU,tCPU --percentile 95 \
  --order-by tCPU --limit 3 --json
golden quell_order_csv -- --dbquell --from "2025-12-16 11:50" --to "2025-12-16 12:00" \
  --order-by cpu --limit 5 --csv

# Help, version, refusals, usage errors and failures: texts and exit statuses.
golden help --no-host -- --help
golden version --no-host -- --version
golden usage_error --no-host -- --limit
golden unknown_option --no-host -- --no-such-option
golden bad_usage_alias --no-host -- --by-usage cpu,bogus
golden bad_fault_alias --no-host -- --by-fault nothing
golden bad_column -- --show-columns ID,nope
golden bad_time_unit -- --id 1101 --time-unit 5x
golden bad_period -- --period yesterday-ish
golden denied_id --as 1013 -- --id 1101
golden denied_server --as 1013 -- --server-id elsewhere
golden no_zelk --no-host --helper-answer false -- --period 1d
golden denied_all_servers --as 1013 -- --all-servers --period 1d
golden all_servers_usage_error --no-host -- --all-servers --id 1101 --time-unit 5m

# Monitoring: the check's answers (OK, WARNING, CRITICAL, UNKNOWN) and the
# OpenMetrics exposition.
hour=(--from "2025-12-16 11:00" --to "2025-12-16 12:00")
golden check_usage -- "${hour[@]}" --check --by-usage cpu,pmem --percentage 90 --warning 80
golden check_faults -- "${hour[@]}" --check --by-fault any --threshold 100
golden check_user_warning --as 1101 -- "${hour[@]}" --check --by-usage cpu,pmem --percentage 90 \
  --warning 80
golden check_id_ok -- "${hour[@]}" --check --by-usage cpu,pmem --percentage 90 --warning 80 \
  --id 1000
golden check_denied --as 1013 -- --check --by-fault any --id 1101
golden check_usage_error --no-host -- --check --json --by-usage cpu
golden check_servers_usage_error --no-host -- --check --by-fault any --servers-info
golden servers_usage_error --no-host -- --servers-info --period 1d --limit 5
golden quell_svg_usage_error --no-host -- --dbquell --svg
golden check_no_zelk --no-host --helper-answer false -- --check --by-fault any
golden openmetrics -- "${hour[@]}" --openmetrics --limit 3 --by-fault any --threshold 100 \
  --order-by anyf
