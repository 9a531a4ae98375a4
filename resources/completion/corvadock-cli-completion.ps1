# PowerShell completion for corvadock-cli: its options, the history command, firmware files
# (.cbz, .bin), folders, and for --port the ports the program itself lists
# (corvadock-cli --list-ports). To have it in every PowerShell session, add this line to your
# profile (notepad $PROFILE):
#   . "C:\Program Files\ULVO\CorvaDock Upgrader\corvadock-cli-completion.ps1"

Register-ArgumentCompleter -Native -CommandName 'corvadock-cli', 'corvadock-cli.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    # The options of each command, as its --help lists them.
    $mainOptions = @('-h', '--help', '--version', '-p', '--port', '-b', '--baud', '--port-dir',
        '--force-boot', '--force-stack', '--force-btwifi', '-y', '--yes', '-n', '--no', '--log',
        '-v', '--verbose', '--list-ports', '--inspect', '--identify', '--all', '--watch',
        '--log-dir', '--firmware-dir', '--described-timing', '--json', '--history-db', '--no-history',
        '--trusted-key', '--require-signature', '--station', '--operator')
    $historyOptions = @('-h', '--help', '--history-db', '--imei', '--port', '--outcome', '--since',
        '--until', '--station', '--limit', '--json', '--csv')
    $subcommandOptions = @{
        docks = @('--not-stack')
        sync  = @()
        prune = @('--before', '--all-stations', '-y', '--yes')
    }

    # The words before the one being completed.
    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object {
            if ($_ -is [System.Management.Automation.Language.StringConstantExpressionAst]) { $_.Value } else { $_.Extent.Text }
        })
    $previous = if ($words.Count -gt 0) { $words[-1] } else { '' }

    function Result([string]$text, [string]$type = 'ParameterValue') {
        $shown = if ($text -match '\s') { "'" + $text + "'" } else { $text }
        [System.Management.Automation.CompletionResult]::new($shown, $text, $type, $text)
    }
    function Words([string[]]$candidates) {
        $candidates | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object { Result $_ 'ParameterName' }
    }
    function Paths([switch]$FoldersOnly, [string[]]$Suffixes) {
        Get-ChildItem -Path "$wordToComplete*" -ErrorAction SilentlyContinue | Where-Object {
            $_.PSIsContainer -or (-not $FoldersOnly -and ($Suffixes.Count -eq 0 -or $Suffixes -contains $_.Extension.ToLower()))
        } | ForEach-Object {
            # The folder part as typed ("fw\"), then the name.
            $path = ($wordToComplete -replace '[^\\/]*$', '') + $_.Name
            Result $path ($(if ($_.PSIsContainer) { 'ProviderContainer' } else { 'ProviderItem' }))
        }
    }

    if ($words.Count -ge 2 -and $words[1] -eq 'history') {
        $sub = $words | Select-Object -Skip 2 | Where-Object { $subcommandOptions.ContainsKey($_) } | Select-Object -First 1
        if ($previous -eq '--history-db') { return Paths }
        if (@('--imei', '--port', '--outcome', '--since', '--until', '--station', '--limit', '--not-stack', '--before') -contains $previous) { return }
        if ($wordToComplete -like '-*') {
            $options = $historyOptions
            if ($sub) { $options = $options + $subcommandOptions[$sub] }
            return Words $options
        }
        if (-not $sub) { return Words @($subcommandOptions.Keys | Sort-Object) }
        return
    }

    switch ($previous) {
        { $_ -in '-p', '--port' } {
            $program = $words[0]
            $arguments = @('--list-ports')
            $at = [array]::IndexOf($words, '--port-dir')
            if ($at -ge 0 -and $at + 1 -lt $words.Count) { $arguments += @('--port-dir', $words[$at + 1]) }
            return & $program @arguments 2>$null | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object { Result $_ }
        }
        { $_ -in '-b', '--baud' } { return @('115200', '460800') | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object { Result $_ } }
        { $_ -in '--port-dir', '--log-dir', '--firmware-dir' } { return Paths -FoldersOnly }
        { $_ -in '--log', '--history-db' } { return Paths }
        '--inspect' { return Paths -Suffixes '.cbz', '.bin' }
    }
    if ($wordToComplete -like '-*') { return Words $mainOptions }
    $results = @()
    if ($words.Count -eq 1 -and 'history' -like "$wordToComplete*") { $results += Result 'history' 'Command' }
    $results + @(Paths -Suffixes '.cbz', '.bin')
}
