--TEST--
tarv_run_transaction without three arrays: -1 and a warning, the reply untouched, nothing sent or logged
--FILE--
<?php
// A listening socket that no transaction may reach, and a log that none may start.
$server = stream_socket_server('tcp://127.0.0.1:0');
$address = stream_socket_get_name($server, false);
$logDir = sys_get_temp_dir() . '/tarv_arguments_' . getmypid();
@mkdir($logDir);
$config = [
    'merchantID' => 'shop', 'serverURL' => "https://$address/", 'timeout' => '2',
    'enableLog' => 'true', 'logDirectory' => $logDir,
];
$request = ['amount' => '1.00'];
$reply = ['earlier' => 'kept'];
$text = 'not an array';

var_dump(tarv_run_transaction($config, $request));
var_dump(tarv_run_transaction($config, $request, $reply, $reply));
var_dump(tarv_run_transaction('config', $request, $reply));
var_dump(tarv_run_transaction($config, 7, $reply));
var_dump(tarv_run_transaction($config, $request, $text));
var_dump(tarv_run_transaction($config, null, $reply) === TARV_S_PHP_PARAM_ERROR);

var_dump($reply, $text);
stream_set_blocking($server, false);
var_dump(@stream_socket_accept($server, 0));
var_dump(glob("$logDir/*"));
rmdir($logDir);
?>
--EXPECTF--
Warning: tarv_run_transaction() expects exactly 3 arguments, 2 given in %s on line %d
int(-1)

Warning: tarv_run_transaction() expects exactly 3 arguments, 4 given in %s on line %d
int(-1)

Warning: tarv_run_transaction(): Argument #1 ($config) must be of type array, string given in %s on line %d
int(-1)

Warning: tarv_run_transaction(): Argument #2 ($request) must be of type array, int given in %s on line %d
int(-1)

Warning: tarv_run_transaction(): Argument #3 ($reply) must be of type array, string given in %s on line %d
int(-1)

Warning: tarv_run_transaction(): Argument #2 ($request) must be of type array, null given in %s on line %d
bool(true)
array(1) {
  ["earlier"]=>
  string(4) "kept"
}
string(12) "not an array"
bool(false)
array(0) {
}
