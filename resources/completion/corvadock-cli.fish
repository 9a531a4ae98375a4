# fish completion for corvadock-cli: its options, the history command, firmware files (.cbz,
# .bin), folders, and for --port the ports the program itself lists (corvadock-cli --list-ports,
# with the --port-dir of the command line when there is one).
# Installed as /usr/share/fish/vendor_completions.d/corvadock-cli.fish.

# The ports the program lists.
function __corvadock_cli_ports
    set -l tokens (commandline -opc)
    set -l args --list-ports
    for i in (seq 2 (count $tokens))
        switch $tokens[$i]
            case --port-dir
                set -l next (math $i + 1)
                if test $next -le (count $tokens)
                    set args $args --port-dir $tokens[$next]
                end
            case '--port-dir=*'
                set args $args --port-dir (string replace -- --port-dir= '' $tokens[$i])
        end
    end
    command -q -- $tokens[1]; or return
    $tokens[1] $args 2>/dev/null </dev/null
end

# The history command, and which of its subcommands (none: "").
function __corvadock_cli_history
    set -l tokens (commandline -opc)
    test (count $tokens) -ge 2; and test "$tokens[2]" = history
end
function __corvadock_cli_history_sub
    set -l tokens (commandline -opc)
    for token in $tokens[3..-1]
        if contains -- $token docks sync prune
            echo $token
            return 0
        end
    end
    return 1
end
function __corvadock_cli_history_sub_is
    test "$argv[1]" = (__corvadock_cli_history_sub; or echo)
end

# Firmware packages and images, and the folders on the way to them.
function __corvadock_cli_firmware
    set -l token (commandline -ct)
    for file in $token*
        if test -d $file
            echo $file/
        else if string match -qir '\.(cbz|bin)$' -- $file
            echo $file
        end
    end
end

set -l main 'not __corvadock_cli_history'
set -l in_history '__corvadock_cli_history'
complete -c corvadock-cli -f

# corvadock-cli [OPTIONS] [FIRMWARE]
complete -c corvadock-cli -n "$main" -s h -l help -d 'print this help message and exit'
complete -c corvadock-cli -n "$main" -l version -d 'display program version information and exit'
complete -c corvadock-cli -n "$main" -s p -l port -x -a '(__corvadock_cli_ports)' -d 'use this port (skips the port search)'
complete -c corvadock-cli -n "$main" -s b -l baud -x -a '115200 460800' -d 'rate to start with on the fixed port'
complete -c corvadock-cli -n "$main" -l port-dir -x -a '(__fish_complete_directories)' -d 'use the ports in this folder'
complete -c corvadock-cli -n "$main" -l force-boot -d 'forced bootloader upgrade'
complete -c corvadock-cli -n "$main" -l force-stack -d 'forced stack upgrade'
complete -c corvadock-cli -n "$main" -l force-btwifi -d 'forced BT/Wi-Fi upgrade'
complete -c corvadock-cli -n "$main" -s y -l yes -d 'answer yes to every question'
complete -c corvadock-cli -n "$main" -s n -l no -d 'answer no to every question'
complete -c corvadock-cli -n "$main" -l log -r -F -d 'write every log line to this file'
complete -c corvadock-cli -n "$main" -s v -l verbose -d 'echo every log line to standard error'
complete -c corvadock-cli -n "$main" -l list-ports -d 'print the ports the search would probe, and exit'
complete -c corvadock-cli -n "$main" -l inspect -x -a '(__corvadock_cli_firmware)' -d 'print what a firmware file holds'
complete -c corvadock-cli -n "$main" -l identify -d 'identify the dock; nothing is written'
complete -c corvadock-cli -n "$main" -l all -d 'station mode: every dock on the ports at once'
complete -c corvadock-cli -n "$main" -l watch -d 'station mode that goes on: docks plugged in later too'
complete -c corvadock-cli -n "$main" -l log-dir -x -a '(__fish_complete_directories)' -d 'station mode: one log file per dock here'
complete -c corvadock-cli -n "$main" -l firmware-dir -x -a '(__fish_complete_directories)' -d 'each dock takes the package here that fits it'
complete -c corvadock-cli -n "$main" -l described-timing -d 'the connection\'s described waits'
complete -c corvadock-cli -n "$main" -l json -d 'one JSON object per line on standard output'
complete -c corvadock-cli -n "$main" -l history-db -r -F -d 'keep the run history here: a file, or a server URL'
complete -c corvadock-cli -n "$main" -l no-history -d 'keep no history of this run'
complete -c corvadock-cli -n "$main" -l trusted-key -r -F -d 'trust this minisign public key for this run too'
complete -c corvadock-cli -n "$main" -l require-signature -d 'never write firmware without a good signature'
complete -c corvadock-cli -n "$main" -l station -x -d 'the station\'s name in the history'
complete -c corvadock-cli -n "$main" -l operator -x -d 'the operator\'s name in the history'
complete -c corvadock-cli -n "__fish_is_first_arg" -a history -d 'the runs kept in the history'
complete -c corvadock-cli -n "$main" -a '(__corvadock_cli_firmware)'

# corvadock-cli history [OPTIONS] [docks|sync|prune]
complete -c corvadock-cli -n "$in_history" -s h -l help -d 'print this help message and exit'
complete -c corvadock-cli -n "$in_history" -l history-db -r -F -d 'the history file, or a server postgresql://...'
complete -c corvadock-cli -n "$in_history" -l imei -x -d 'only this dock'
complete -c corvadock-cli -n "$in_history" -l port -x -d 'only runs on this port'
complete -c corvadock-cli -n "$in_history" -l outcome -x -d 'only runs that ended with this message number'
complete -c corvadock-cli -n "$in_history" -l since -x -d 'runs that started on or after DATE (YYYY-MM-DD)'
complete -c corvadock-cli -n "$in_history" -l until -x -d 'runs that started on or before DATE (YYYY-MM-DD)'
complete -c corvadock-cli -n "$in_history" -l station -x -d 'only runs of this station (again for more)'
complete -c corvadock-cli -n "$in_history" -l limit -x -d 'at most N runs (the newest)'
complete -c corvadock-cli -n "$in_history" -l json -d 'one JSON object per line'
complete -c corvadock-cli -n "$in_history" -l csv -d 'a header and a row per run'
complete -c corvadock-cli -n "$in_history; and not __corvadock_cli_history_sub" -a docks -d 'the newest run of every dock (by IMEI)'
complete -c corvadock-cli -n "$in_history; and not __corvadock_cli_history_sub" -a sync -d 'send the runs this PC kept to the server'
complete -c corvadock-cli -n "$in_history; and not __corvadock_cli_history_sub" -a prune -d 'delete the runs that started before a date'
complete -c corvadock-cli -n "$in_history; and __corvadock_cli_history_sub_is docks" -l not-stack -x -d 'only docks whose stack is not VERSION'
complete -c corvadock-cli -n "$in_history; and __corvadock_cli_history_sub_is prune" -l before -x -d 'DATE (YYYY-MM-DD[Thh:mm:ss], UTC)'
complete -c corvadock-cli -n "$in_history; and __corvadock_cli_history_sub_is prune" -l all-stations -d 'on a server: every station\'s runs'
complete -c corvadock-cli -n "$in_history; and __corvadock_cli_history_sub_is prune" -s y -l yes -d 'delete without asking'
