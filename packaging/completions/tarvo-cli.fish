# fish completion of tarvo-cli. It offers the options of "tarvo-cli --help" for each command;
# the test option_docs fails when the two part.

complete -c tarvo-cli -f
complete -c tarvo-cli -n __fish_use_subcommand -a resolve -d 'Print the title, author and addresses of each input'
complete -c tarvo-cli -n __fish_use_subcommand -a download -d 'Save the video or images of each input'
complete -c tarvo-cli -n __fish_use_subcommand -a doctor -d 'Resolve one link step by step, for a bug report'
complete -c tarvo-cli -n __fish_use_subcommand -a serve -d 'Serve the resolver over HTTP: a page and a JSON API'

set -l commands 'not __fish_use_subcommand; and __fish_seen_subcommand_from resolve download doctor serve'
set -l printing 'not __fish_use_subcommand; and __fish_seen_subcommand_from resolve download'
complete -c tarvo-cli -n $printing -s a -l batch-file -r -F -d 'Read inputs from FILE, one a line'
complete -c tarvo-cli -n $printing -s j -l dump-json -d 'Print one JSON object per input and line'
complete -c tarvo-cli -n $printing -l json -d 'Print one JSON object per input and line'
complete -c tarvo-cli -n $printing -s s -l simulate -d 'Resolve and print, download nothing'
complete -c tarvo-cli -n $printing -l print -x -d 'Print one line a work from TEMPLATE'
complete -c tarvo-cli -n $printing -l print-command -x -a 'curl wget aria2c' -d 'Print a command that saves each file'
complete -c tarvo-cli -n $printing -l jobs -x -d 'Resolve at most N inputs at a time (1 to 64)'
complete -c tarvo-cli -n $commands -l host -x -d 'Send every request to HOST'
complete -c tarvo-cli -n $commands -l api-host -x -d "The host of the service's app API"
complete -c tarvo-cli -n $commands -l proxy -x -d 'The proxy of every request'
complete -c tarvo-cli -n $commands -l connect-timeout -x -d 'Give up connecting after S seconds'
complete -c tarvo-cli -n $commands -l max-time -x -d 'Give up any one request after S seconds'
complete -c tarvo-cli -n $commands -l link-timeout -x -d 'Give up one input after S seconds in all'
complete -c tarvo-cli -n $commands -l cacert -r -F -d 'Trust the certificate authorities in FILE'
complete -c tarvo-cli -n $commands -s k -l insecure -d 'Do not check server certificates'
complete -c tarvo-cli -n $commands -s q -l quiet -d 'Print nothing on standard error but errors'
complete -c tarvo-cli -n $commands -s v -l verbose -d 'Print a line on standard error for each request'
complete -c tarvo-cli -n $commands -l config -r -F -d 'Read options from FILE too'
complete -c tarvo-cli -n $commands -l ignore-config -d 'Read none of the usual config files'
complete -c tarvo-cli -s h -l help -d 'Print the help'
complete -c tarvo-cli -l version -d 'Print the name and version'

complete -c tarvo-cli -n '__fish_seen_subcommand_from download' -s o -l output -r -F -d 'Where to save: a file, a directory, a device or -'
complete -c tarvo-cli -n '__fish_seen_subcommand_from download' -s P -l paths -x -a '(__fish_complete_directories)' -d 'The folder of the default name and templates'
complete -c tarvo-cli -n '__fish_seen_subcommand_from download' -l restrict-filenames -d 'Keep the values of a name to ASCII'
complete -c tarvo-cli -n '__fish_seen_subcommand_from download' -l no-clobber -d 'Fail rather than replace an existing file'
complete -c tarvo-cli -n '__fish_seen_subcommand_from download' -l newline -d 'Print the progress as one line per update'
complete -c tarvo-cli -n '__fish_seen_subcommand_from download' -l download-archive -r -F -d 'Skip the works FILE lists, and add those saved'

complete -c tarvo-cli -n '__fish_seen_subcommand_from serve' -l listen -x -d 'Where to listen: ADDR:PORT'
complete -c tarvo-cli -n '__fish_seen_subcommand_from serve' -l token -x -a auto -d 'Ask every API request for TOKEN (auto: make one)'
complete -c tarvo-cli -n '__fish_seen_subcommand_from serve' -l cors -x -d 'Let pages of ORIGIN call the API'
complete -c tarvo-cli -n '__fish_seen_subcommand_from serve' -l rate-limit -x -d 'Resolves a minute per client address (0: no limit)'
