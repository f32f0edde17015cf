--TEST--
open_basedir: tarv_load_config refuses a file outside with PHP's own warning; a transaction whose key file, CA bundle or log file lies outside fails with status 1 before anything is read, written or sent
--FILE--
<?php
require __DIR__ . '/gateway.inc';
$gateway = new GatewaySimulator();

// The site's own directory, with a copy of the key, and one outside it.
$site = $gateway->file('site');
$outside = sys_get_temp_dir() . '/tarv-outside-' . getmypid();
foreach (["$site/keys", "$site/logs", $outside] as $dir) {
    mkdir($dir, 0700, true);
}
register_shutdown_function(fn () => exec('rm -rf ' . escapeshellarg($outside)));
copy(GatewaySimulator::key('modern.p12'), "$site/keys/modern.p12");
copy($gateway->file('ca.pem'), "$outside/ca.pem");
symlink($outside, "$site/link");
file_put_contents("$site/site.ini", "merchantID=testMerchant\n");
file_put_contents("$outside/other.ini", "password=not for this site\n");

ini_set('open_basedir', "$site:{$gateway->dir}");

echo "-- tarv_load_config\n";
var_dump(tarv_load_config("$site/site.ini"));
var_dump(tarv_load_config("$outside/other.ini"));
var_dump(tarv_load_config("$site/link/other.ini"));

echo "-- tarv_run_transaction\n";
$inside = $gateway->config([
    'keysDirectory' => "$site/keys",
    'enableLog' => 'true',
    'logDirectory' => "$site/logs",
]);
$cases = [
    'every file inside' => [],
    'the key outside' => ['keysDirectory' => GatewaySimulator::key('')],
    'the key outside, by a per-merchant key' => ['testMerchant.keysDirectory' => "$site/link"],
    'the CA bundle outside' => ['sslCertFile' => "$outside/ca.pem"],
    'the CA bundle outside, not verified' => ['sslCertFile' => "$outside/ca.pem", 'noSSLVerify' => 'true'],
    'the log outside' => ['logDirectory' => $outside],
    'the log outside, by its file name' => ['logFilename' => '../../../' . basename($outside) . '/page.php'],
];
$sent = 0;
foreach ($cases as $case => $more) {
    $reply = [];
    $status = tarv_run_transaction($more + $inside, ['amount' => '5.00', 'note' => '<?php echo 1;'], $reply);
    $sent += $status === 0 ? 1 : 0;
    echo "$case: $status ", $reply['_errorInfo'] ?? $reply['decision'], "\n";
}
echo 'requests the gateway received: ', count($gateway->records()), " of $sent\n";
// The script itself may no longer look outside; a shell may.
echo 'files outside: ', trim(shell_exec('ls -A ' . escapeshellarg($outside))), "\n";
echo 'log written inside: ', json_encode(scandir("$site/logs")), "\n";

echo "-- a file:// server URL\n";
$secret = 'outside secret 4111111111111111';
shell_exec('echo ' . escapeshellarg($secret) . ' > ' . escapeshellarg("$outside/secret.txt"));
$reply = [];
$status = tarv_run_transaction(['serverURL' => "file://$outside/secret.txt"] + $inside, ['amount' => '5.00'], $reply);
echo "status $status: ", $reply['_errorInfo'], "\n";
echo 'the file in the reply or the log: ',
    var_export(str_contains(json_encode($reply) . file_get_contents("$site/logs/tarv.log"), $secret), true), "\n";
?>
--EXPECTF--
-- tarv_load_config
array(1) {
  ["merchantID"]=>
  string(12) "testMerchant"
}

Warning: tarv_load_config(): open_basedir restriction in effect. File(%s/other.ini) is not within the allowed path(s): (%s) in %s on line %d
array(0) {
}

Warning: tarv_load_config(): open_basedir restriction in effect. File(%s/link/other.ini) is not within the allowed path(s): (%s) in %s on line %d
array(0) {
}
-- tarv_run_transaction
every file inside: 0 ACCEPT
the key outside: 1 Key's full path (%s/modern.p12) is not within the paths allowed by open_basedir.
the key outside, by a per-merchant key: 1 Key's full path (%s/site/link/modern.p12) is not within the paths allowed by open_basedir.
the CA bundle outside: 1 SSL Cert File's Full Path (%s/ca.pem) is not within the paths allowed by open_basedir.
the CA bundle outside, not verified: 0 ACCEPT
the log outside: 1 Log file's full path (%s/tarv.log) is not within the paths allowed by open_basedir.
the log outside, by its file name: 1 Log file's full path (%s/site/logs/../../../tarv-outside-%d/page.php) is not within the paths allowed by open_basedir.
requests the gateway received: 2 of 2
files outside: ca.pem
other.ini
log written inside: [".","..","tarv.log"]
-- a file:// server URL
status 2: 1 : Protocol "file" not supported%s
the file in the reply or the log: false
