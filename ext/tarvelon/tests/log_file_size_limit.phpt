--TEST--
tarv_run_transaction: a file-size limit met inside the log's REQUEST or REPLY entry costs entries, never the process (SIGXFSZ at its default action, as PHP leaves it)
--SKIPIF--
<?php if (trim((string) shell_exec('command -v prlimit')) === '') die('skip prlimit missing'); ?>
--FILE--
<?php
require __DIR__ . '/gateway.inc';
$gateway = new GatewaySimulator();
$log = $gateway->file('tarv.log');
$config = $gateway->config(['enableLog' => 'true', 'logDirectory' => $gateway->dir,
                            'logFilename' => 'tarv.log']);
$request = ['merchantReferenceCode' => 'order-limit', 'authorizeService_run' => 'true',
            'card_accountNumber' => '4111111111111111', 'amount' => '5.00'];

// The checkout script, run by a php of its own under the limit.
$script = $gateway->file('checkout.php');
file_put_contents($script, '<?php $reply = []; $status = tarv_run_transaction('
    . var_export($config, true) . ', ' . var_export($request, true) . ', $reply);'
    . ' echo "status $status, decision {$reply[\'decision\']}";');
function checkout(string $script, string $limit): string
{
    $command = ['prlimit', "--fsize=$limit:", PHP_BINARY, '-n',
                '-d', 'extension=' . getenv('TARV_PHP_EXTENSION'), $script];
    $process = proc_open($command, [1 => ['pipe', 'w']], $pipes);
    $output = stream_get_contents($pipes[1]);
    fclose($pipes[1]);
    $code = proc_close($process);
    return "$output, exit code $code";
}

echo "unlimited: ", checkout($script, 'unlimited'), "\n";
$whole = file_get_contents($log);
foreach (['REQUEST   ', 'REPLY     '] as $type) {
    // Where the entry's head line begins, and 30 bytes into it: less than
    // any entry's head, so no later entry fits either.
    $begins = strrpos(substr($whole, 0, strpos($whole, " $type > ")), "\n") + 1;
    $limit = $begins + 30;
    unlink($log);
    echo trim($type), ": ", checkout($script, (string) $limit), "\n";
    $text = file_get_contents($log);
    echo "  ", strlen($text) <= $limit ? "within the limit" : "past the limit", ", ",
        substr($text, -1) === "\n" ? "ends in a whole entry" : "ends inside an entry", ", ",
        strlen($text) === $begins ? "every earlier entry kept" : "entries differ", "\n";
}
echo "requests received: ", count($gateway->records()), "\n";
?>
--EXPECT--
unlimited: status 0, decision ACCEPT, exit code 0
REQUEST: status 0, decision ACCEPT, exit code 0
  within the limit, ends in a whole entry, every earlier entry kept
REPLY: status 0, decision ACCEPT, exit code 0
  within the limit, ends in a whole entry, every earlier entry kept
requests received: 3
